// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/Hash/Sha1.h"

#include "Crypto/Hash/HashCommon.h"
#include "Crypto/Hash/ShaExtensions.h"

static CONST UINT32 kSha1InitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                            0xC3D2E1F0u};

#if defined(__i386__)

// On IA32 the compression runs in assembly (Sha1CompressIa32.S), each round
// making a schedule word beside its own work: in C, the compilers cannot
// keep the variables, the schedule pointer and a scratch value in IA32's
// seven registers.
extern "C" void Sha1CompressIa32(UINT32 *state, CONST UINT8 *block);

void Sha1Compress(Sha1Context *context, CONST UINT8 *block) {
  Sha1CompressIa32(context->State, block);
}

#else

// The three round functions of FIPS 180-4, section 4.1.1.
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
// Maj as a sum of two disjoint terms, which the compiler can fold into the
// round's additions.
#define SHA1_MAJ(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))

// One round with the working variables renamed instead of moved: after the
// round, `e` holds the new a and `b` the rotated old b. The terms that do
// not depend on a are added first, so the round's critical path through a
// is one rotation and one addition.
#define SHA1_ROUND(a, b, c, d, e, f, k, w) \
  do {                                     \
    e += (k) + (w);                        \
    e += f(b, c, d);                       \
    e += Rotl32(a, 5);                     \
    b = Rotl32(b, 30);                     \
  } while (0)

// Five rounds bring the names back to their starting places.
#define SHA1_FIVE_ROUNDS(f, k, t)              \
  SHA1_ROUND(a, b, c, d, e, f, k, w[(t) + 0]); \
  SHA1_ROUND(e, a, b, c, d, f, k, w[(t) + 1]); \
  SHA1_ROUND(d, e, a, b, c, f, k, w[(t) + 2]); \
  SHA1_ROUND(c, d, e, a, b, f, k, w[(t) + 3]); \
  SHA1_ROUND(b, c, d, e, a, f, k, w[(t) + 4])

void Sha1Compress(Sha1Context *context, CONST UINT8 *block) {
  UINT32 w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = LoadBe32(block + 4 * t);
  }
  PEIM_UNROLL(64)
  for (int t = 16; t < 80; ++t) {
    w[t] = Rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  }
  UINT32 a = context->State[0], b = context->State[1], c = context->State[2];
  UINT32 d = context->State[3], e = context->State[4];

  // Twenty rounds per function, five per pass: the names come back to
  // their places after five, so each pass is the same code.
  for (int t = 0; t < 20; t += 5) {
    SHA1_FIVE_ROUNDS(SHA1_CH, 0x5A827999u, t);
  }
  for (int t = 20; t < 40; t += 5) {
    SHA1_FIVE_ROUNDS(SHA1_PARITY, 0x6ED9EBA1u, t);
  }
  for (int t = 40; t < 60; t += 5) {
    SHA1_FIVE_ROUNDS(SHA1_MAJ, 0x8F1BBCDCu, t);
  }
  for (int t = 60; t < 80; t += 5) {
    SHA1_FIVE_ROUNDS(SHA1_PARITY, 0xCA62C1D6u, t);
  }

  context->State[0] += a;
  context->State[1] += b;
  context->State[2] += c;
  context->State[3] += d;
  context->State[4] += e;
}

#endif

CRYPT_STATUS Sha1Start(Sha1Context *context) { return HashStart(context, kSha1InitialState); }

// Whole blocks of the caller's data: the SHA extension kernel where the
// processor and the platform allow it (asked on every call), else the
// portable one block by block.
static void Sha1CompressBlocks(Sha1Context *context, CONST UINT8 *data, UINTN blocks) {
#if FIV_SHA_EXTENSIONS
  if (ShaExtensionsUsable()) {
    Sha1CompressBlocksShaExtensions(context, data, blocks);
    return;
  }
#endif
  for (; blocks > 0; --blocks, data += SHA_BLOCK_SIZE) {
    Sha1Compress(context, data);
  }
}

CRYPT_STATUS Sha1Process(Sha1Context *context, CONST VOID *data, UINTN length) {
  return HashProcess<Sha1Context, Sha1Compress, Sha1CompressBlocks>(context, data, length);
}

CRYPT_STATUS Sha1Finish(Sha1Context *context, UINT8 *digest) {
  if (context == NULL || digest == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  HashPad<Sha1Context, Sha1Compress>(context);
  for (int i = 0; i < 5; ++i) {
    StoreBe32(digest + 4 * i, context->State[i]);
  }
  return CRYPT_SUCCESS;
}

UINTN Sha1CtxSize(void) { return sizeof(Sha1Context); }

BOOLEAN Sha1CtxInit(VOID *context) { return HashCtxInit<Sha1Context, Sha1Start>(context); }

BOOLEAN Sha1CtxUpdate(VOID *context, CONST VOID *data, UINTN length) {
  return HashCtxUpdate<Sha1Context, Sha1Process>(context, data, length);
}

BOOLEAN Sha1CtxFinal(VOID *context, UINT8 *digest) {
  return HashCtxFinal<Sha1Context, Sha1Finish>(context, digest);
}
