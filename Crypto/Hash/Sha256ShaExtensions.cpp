// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256 compression with the x86 SHA extensions (sha256rnds2,
// sha256msg1, sha256msg2), as the instruction set reference describes them.
//
// sha256rnds2 works on the state split into ABEF and CDGH (A, B, E, F in
// lanes 3..0 of one register, C, D, G, H of the other) and runs two rounds
// with the two message-plus-constant words in the low lanes of its third
// operand. The schedule runs four words at a time: with X_g = W[4g..4g+3],
//   X_{g+4} = sha256msg2(sha256msg1(X_g, X_{g+1}) + W[4g+9..4g+12], X_{g+3}),
// where sha256msg1 adds sigma0 of the next four words and sha256msg2 the
// sigma1 terms, and W[4g+9..4g+12] is X_{g+3}:X_{g+2} shifted by one word.
#include "Crypto/Hash/ShaExtensions.h"

#if FIV_SHA_EXTENSIONS && PEIM_X86

// The compiler's own intrinsics, for this file's functions only.
#include <immintrin.h>

#include "Crypto/Hash/Sha256RoundConstants.h"

// Four rounds on the group X_g (already byte-swapped): two sha256rnds2,
// the second on the group's high words.
#define SHA256_FOUR_ROUNDS(g, group)                                                            \
  do {                                                                                          \
    __m128i message = _mm_add_epi32(                                                            \
        group, _mm_load_si128((CONST __m128i *)(CONST VOID *)&kSha256RoundConstants[4 * (g)])); \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);                                          \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));                 \
  } while (0)

// X_{g+4} from X_g..X_{g+3}, into X_g's register.
#define SHA256_NEXT_GROUP(x0, x1, x2, x3) \
  x0 = _mm_sha256msg2_epu32(              \
      _mm_add_epi32(_mm_sha256msg1_epu32(x0, x1), _mm_alignr_epi8(x3, x2, 4)), x3)

// Four rounds on X_g, then X_{g+4} into its register.
#define SHA256_GROUP(g, x0, x1, x2, x3) \
  SHA256_FOUR_ROUNDS(g, x0);            \
  SHA256_NEXT_GROUP(x0, x1, x2, x3)

PEIM_TARGET_SHA_EXTENSIONS
void Sha256CompressBlocksShaExtensions(Sha256Context *context, CONST UINT8 *data, UINTN blocks) {
  // Each 32-bit word of a block is big-endian.
  CONST __m128i byteSwap = _mm_set_epi64x(0x0C0D0E0F08090A0Bll, 0x0405060700010203ll);
  // State words H0..H7 = A..H: DCBA and HGFE as loaded, to ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128((CONST __m128i *)(CONST VOID *)&context->State[0]);
  __m128i hgfe = _mm_loadu_si128((CONST __m128i *)(CONST VOID *)&context->State[4]);
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += SHA_BLOCK_SIZE) {
    CONST __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i x0 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 0)), byteSwap);
    __m128i x1 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 16)), byteSwap);
    __m128i x2 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 32)), byteSwap);
    __m128i x3 =
        _mm_shuffle_epi8(_mm_loadu_si128((CONST __m128i *)(CONST VOID *)(data + 48)), byteSwap);
    // Groups 0..11 each make the group four ahead; 12..15 only run rounds.
    SHA256_GROUP(0, x0, x1, x2, x3);
    SHA256_GROUP(1, x1, x2, x3, x0);
    SHA256_GROUP(2, x2, x3, x0, x1);
    SHA256_GROUP(3, x3, x0, x1, x2);
    SHA256_GROUP(4, x0, x1, x2, x3);
    SHA256_GROUP(5, x1, x2, x3, x0);
    SHA256_GROUP(6, x2, x3, x0, x1);
    SHA256_GROUP(7, x3, x0, x1, x2);
    SHA256_GROUP(8, x0, x1, x2, x3);
    SHA256_GROUP(9, x1, x2, x3, x0);
    SHA256_GROUP(10, x2, x3, x0, x1);
    SHA256_GROUP(11, x3, x0, x1, x2);
    SHA256_FOUR_ROUNDS(12, x0);
    SHA256_FOUR_ROUNDS(13, x1);
    SHA256_FOUR_ROUNDS(14, x2);
    SHA256_FOUR_ROUNDS(15, x3);
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  // ABEF and CDGH back to DCBA and HGFE.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128((__m128i *)(VOID *)&context->State[0], _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128((__m128i *)(VOID *)&context->State[4], _mm_alignr_epi8(dchg, feba, 8));
}

#endif  // FIV_SHA_EXTENSIONS && PEIM_X86
