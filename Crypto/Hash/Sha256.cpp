// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/Hash/Sha256.h"

#include "Crypto/FillBytes.h"
#include "Crypto/Hash/HashCommon.h"
#include "Crypto/Hash/Sha256RoundConstants.h"
#include "Crypto/Hash/ShaExtensions.h"

static CONST UINT32 kSha256InitialState[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                              0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

// On IA32 the compression runs in assembly (Sha256CompressIa32.S), each
// round making its schedule word beside its own work: in C, the compilers
// spill working variables every round in IA32's seven registers.
#if defined(__i386__)
#define SHA256_COMPRESS_IN_ASSEMBLY 1
// Adds the compression of `count` consecutive blocks to state[0..7]; k is
// the round constants.
extern "C" void Sha256CompressBlocksIa32(UINT32 *state, CONST UINT8 *blocks, UINTN count,
                                         CONST UINT32 *k);
#else
#define SHA256_COMPRESS_IN_ASSEMBLY 0
#endif

// The 64 round constants of FIPS 180-4, section 4.2.2.
PEIM_ALIGNED(16)
CONST UINT32 kSha256RoundConstants[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u,
    0xAB1C5ED5u, 0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu,
    0x9BDC06A7u, 0xC19BF174u, 0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu,
    0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu, 0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u,
    0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u, 0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu,
    0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u, 0xA2BFE8A1u, 0xA81A664Bu,
    0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u, 0x19A4C116u,
    0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u,
    0xC67178F2u};

#if SHA256_COMPRESS_IN_ASSEMBLY

void Sha256Compress(Sha256Context *context, CONST UINT8 *block) {
  Sha256CompressBlocksIa32(context->State, block, 1, kSha256RoundConstants);
}

#else

#define SHA256_CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
#define SHA256_SIGMA0(a) (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22))
#define SHA256_SIGMA1(e) (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25))
// The schedule's sigma0 and sigma1 (rotations by 7 and 18, and by 17 and
// 19) with the two rotations nested: ror(ror(x, 11) ^ x, 7) is
// ror(x, 18) ^ ror(x, 7), in one register copy fewer.
#define SHA256_SCHEDULE0(x) (Rotr32(Rotr32(x, 11) ^ (x), 7) ^ ((x) >> 3))
#define SHA256_SCHEDULE1(x) (Rotr32(Rotr32(x, 2) ^ (x), 17) ^ ((x) >> 10))

// One round with renamed working variables: `d` and `h` receive the new e
// and a. T1 adds the terms in the order their inputs become ready: h, K and
// W are known a round ahead, Sigma1(e) last, so only one addition follows
// it on the way to the new e. Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and
// this round's a ^ b is the next round's b ^ c, so it is carried over
// instead of recomputed.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t)                                                  \
  do {                                                                                           \
    UINT32 t1 = (h + (kSha256RoundConstants[t] + w[t])) + SHA256_CH(e, f, g) + SHA256_SIGMA1(e); \
    UINT32 ab = (a) ^ (b);                                                                       \
    UINT32 t2 = SHA256_SIGMA0(a) + ((b) ^ (ab & bc));                                            \
    bc = ab;                                                                                     \
    d += t1;                                                                                     \
    h = t1 + t2;                                                                                 \
  } while (0)

// The schedule: 16 words of the block, big-endian, then the recurrence of
// FIPS 180-4, 6.2.2 step 1. Two words per pass: each depends on the word
// two before it, so the pair's words are independent, and the two words
// the next pair needs stay in registers instead of going through memory.
static PEIM_ALWAYS_INLINE void Sha256Schedule(UINT32 (&w)[64], CONST UINT8 *block) {
  for (int t = 0; t < 16; ++t) {
    w[t] = LoadBe32(block + 4 * t);
  }
  UINT32 twoBefore = w[14], oneBefore = w[15];
  for (int t = 16; t < 64; t += 2) {
    UINT32 even = SHA256_SCHEDULE1(twoBefore) + w[t - 7] + SHA256_SCHEDULE0(w[t - 15]) + w[t - 16];
    UINT32 odd = SHA256_SCHEDULE1(oneBefore) + w[t - 6] + SHA256_SCHEDULE0(w[t - 14]) + w[t - 15];
    w[t] = even;
    w[t + 1] = odd;
    twoBefore = even;
    oneBefore = odd;
  }
}

void Sha256Compress(Sha256Context *context, CONST UINT8 *block) {
  UINT32 w[64];
  Sha256Schedule(w, block);
  UINT32 a = context->State[0], b = context->State[1], c = context->State[2];
  UINT32 d = context->State[3], e = context->State[4], f = context->State[5];
  UINT32 g = context->State[6], h = context->State[7];

  // The 64 rounds run as a loop over the constants, eight rounds per pass
  // so that the variable renaming comes back to its start.
  UINT32 bc = b ^ c;
  for (int t = 0; t < 64; t += 8) {
    SHA256_ROUND(a, b, c, d, e, f, g, h, t + 0);
    SHA256_ROUND(h, a, b, c, d, e, f, g, t + 1);
    SHA256_ROUND(g, h, a, b, c, d, e, f, t + 2);
    SHA256_ROUND(f, g, h, a, b, c, d, e, t + 3);
    SHA256_ROUND(e, f, g, h, a, b, c, d, t + 4);
    SHA256_ROUND(d, e, f, g, h, a, b, c, t + 5);
    SHA256_ROUND(c, d, e, f, g, h, a, b, t + 6);
    SHA256_ROUND(b, c, d, e, f, g, h, a, t + 7);
  }

  context->State[0] += a;
  context->State[1] += b;
  context->State[2] += c;
  context->State[3] += d;
  context->State[4] += e;
  context->State[5] += f;
  context->State[6] += g;
  context->State[7] += h;
}

#endif  // SHA256_COMPRESS_IN_ASSEMBLY

CRYPT_STATUS Sha256Start(Sha256Context *context) { return HashStart(context, kSha256InitialState); }

// Whole blocks of the caller's data: the SHA extension kernel where the
// processor and the platform allow it (asked on every call), else the
// portable one (on IA32 a multi-block kernel too).
static void Sha256CompressBlocks(Sha256Context *context, CONST UINT8 *data, UINTN blocks) {
#if FIV_SHA_EXTENSIONS
  if (ShaExtensionsUsable()) {
    Sha256CompressBlocksShaExtensions(context, data, blocks);
    return;
  }
#endif
#if SHA256_COMPRESS_IN_ASSEMBLY
  Sha256CompressBlocksIa32(context->State, data, blocks, kSha256RoundConstants);
#else
  for (; blocks > 0; --blocks, data += SHA_BLOCK_SIZE) {
    Sha256Compress(context, data);
  }
#endif
}

CRYPT_STATUS Sha256Process(Sha256Context *context, CONST VOID *data, UINTN length) {
  return HashProcess<Sha256Context, Sha256Compress, Sha256CompressBlocks>(context, data, length);
}

CRYPT_STATUS Sha256FinishWithLength(Sha256Context *context, UINT8 *digest, INT32 length) {
  if (context == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  CRYPT_STATUS status = CRYPT_E_INVALID_ARG;
  // A length beyond the 32 digest bytes would read past the state.
  if (digest != NULL && length >= 0 && length <= SHA256_DIGEST_SIZE) {
    HashPad<Sha256Context, Sha256Compress>(context);
    for (INT32 i = 0; i < length / 4; ++i) {
      StoreBe32(digest + 4 * i, context->State[i]);
    }
    status = CRYPT_SUCCESS;
  }
  // The context is cleared on every path, so no digest state outlives it.
  FillBytes(context, 0, (INT32)sizeof(*context));
  return status;
}

CRYPT_STATUS Sha256Finish(Sha256Context *context, UINT8 *digest) {
  return Sha256FinishWithLength(context, digest, SHA256_DIGEST_SIZE);
}

UINTN Sha256CtxSize(void) { return sizeof(Sha256Context); }

BOOLEAN Sha256CtxInit(VOID *context) { return HashCtxInit<Sha256Context, Sha256Start>(context); }

BOOLEAN Sha256CtxUpdate(VOID *context, CONST VOID *data, UINTN length) {
  return HashCtxUpdate<Sha256Context, Sha256Process>(context, data, length);
}

BOOLEAN Sha256CtxFinal(VOID *context, UINT8 *digest) {
  return HashCtxFinal<Sha256Context, Sha256Finish>(context, digest);
}
