// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-1 compression with the x86 SHA extensions (sha1rnds4, sha1nexte,
// sha1msg1, sha1msg2), as the instruction set reference describes them.
//
// The state lives as ABCD (A in lane 3) and E, the latter in lane 3 of a
// register that sha1nexte adds to a message group: sha1nexte(ABCD, X)
// gives X with rotl30(A) added to its top word, which is the E of the group
// of four rounds after next. sha1rnds4 runs four rounds of the function its
// immediate names (0..3 for rounds 0-19, 20-39, 40-59, 60-79). The schedule
// runs four words at a time: with X_g = W[4g..4g+3] (W[4g] in lane 3),
//   X_{g+4} = sha1msg2(sha1msg1(X_g, X_{g+1}) ^ X_{g+2}, X_{g+3}),
// the W[t-16] ^ W[t-14], W[t-8] and W[t-3] terms and the rotation by one.
#include "Crypto/Hash/ShaExtensions.h"

#if FIV_SHA_EXTENSIONS && PEIM_X86

// The compiler's own intrinsics, for this file's functions only.
#include <immintrin.h>

// Four rounds of group g on X_g: E plus the group (from the previous step)
// goes in, and the ABCD before the rounds is kept for the next E.
#define SHA1_FOUR_ROUNDS(g, eAndGroup, next, nextGroup)   \
  do {                                                    \
    __m128i before = abcd;                                \
    abcd = _mm_sha1rnds4_epu32(abcd, eAndGroup, (g) / 5); \
    next = _mm_sha1nexte_epu32(before, nextGroup);        \
  } while (0)

// X_{g+4} from X_g..X_{g+3}, into X_g's register.
#define SHA1_NEXT_GROUP(x0, x1, x2, x3) \
  x0 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(x0, x1), x2), x3)

PEIM_TARGET_SHA_EXTENSIONS
void Sha1CompressBlocksShaExtensions(Sha1Context *context, CONST UINT8 *data, UINTN blocks) {
  // A block's 16 bytes reversed: big-endian words, the first in lane 3.
  CONST __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ll, 0x08090A0B0C0D0E0Fll);
  __m128i abcd =
      _mm_shuffle_epi32(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)&context->State[0]), 0x1B);
  __m128i e = _mm_set_epi32((int)context->State[4], 0, 0, 0);

  for (; blocks > 0; --blocks, data += SHA_BLOCK_SIZE) {
    CONST __m128i abcdBefore = abcd, eBefore = e;
    __m128i x0 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 0)), byteSwap);
    __m128i x1 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 16)), byteSwap);
    __m128i x2 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 32)), byteSwap);
    __m128i x3 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 48)), byteSwap);
    __m128i e0 = _mm_add_epi32(e, x0), e1;
    // Group g's E comes from the ABCD before group g - 1; the group four
    // ahead is made as soon as its three predecessors exist.
    SHA1_FOUR_ROUNDS(0, e0, e1, x1);
    SHA1_FOUR_ROUNDS(1, e1, e0, x2);
    SHA1_FOUR_ROUNDS(2, e0, e1, x3);
    SHA1_NEXT_GROUP(x0, x1, x2, x3);  // X_4
    SHA1_FOUR_ROUNDS(3, e1, e0, x0);
    SHA1_NEXT_GROUP(x1, x2, x3, x0);  // X_5
    SHA1_FOUR_ROUNDS(4, e0, e1, x1);
    SHA1_NEXT_GROUP(x2, x3, x0, x1);  // X_6
    SHA1_FOUR_ROUNDS(5, e1, e0, x2);
    SHA1_NEXT_GROUP(x3, x0, x1, x2);  // X_7
    SHA1_FOUR_ROUNDS(6, e0, e1, x3);
    SHA1_NEXT_GROUP(x0, x1, x2, x3);  // X_8
    SHA1_FOUR_ROUNDS(7, e1, e0, x0);
    SHA1_NEXT_GROUP(x1, x2, x3, x0);  // X_9
    SHA1_FOUR_ROUNDS(8, e0, e1, x1);
    SHA1_NEXT_GROUP(x2, x3, x0, x1);  // X_10
    SHA1_FOUR_ROUNDS(9, e1, e0, x2);
    SHA1_NEXT_GROUP(x3, x0, x1, x2);  // X_11
    SHA1_FOUR_ROUNDS(10, e0, e1, x3);
    SHA1_NEXT_GROUP(x0, x1, x2, x3);  // X_12
    SHA1_FOUR_ROUNDS(11, e1, e0, x0);
    SHA1_NEXT_GROUP(x1, x2, x3, x0);  // X_13
    SHA1_FOUR_ROUNDS(12, e0, e1, x1);
    SHA1_NEXT_GROUP(x2, x3, x0, x1);  // X_14
    SHA1_FOUR_ROUNDS(13, e1, e0, x2);
    SHA1_NEXT_GROUP(x3, x0, x1, x2);  // X_15
    SHA1_FOUR_ROUNDS(14, e0, e1, x3);
    SHA1_NEXT_GROUP(x0, x1, x2, x3);  // X_16
    SHA1_FOUR_ROUNDS(15, e1, e0, x0);
    SHA1_NEXT_GROUP(x1, x2, x3, x0);  // X_17
    SHA1_FOUR_ROUNDS(16, e0, e1, x1);
    SHA1_NEXT_GROUP(x2, x3, x0, x1);  // X_18
    SHA1_FOUR_ROUNDS(17, e1, e0, x2);
    SHA1_NEXT_GROUP(x3, x0, x1, x2);  // X_19
    SHA1_FOUR_ROUNDS(18, e0, e1, x3);
    // The last group's "next E" is the block's new E: rotl30 of the A
    // before group 19, plus the E the block started with.
    SHA1_FOUR_ROUNDS(19, e1, e, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }

  _mm_storeu_si128((__m128i *)(VOID *)&context->State[0], _mm_shuffle_epi32(abcd, 0x1B));
  context->State[4] = (UINT32)_mm_extract_epi32(e, 3);
}

#endif  // FIV_SHA_EXTENSIONS && PEIM_X86
