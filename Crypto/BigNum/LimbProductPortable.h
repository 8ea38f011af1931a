// SPDX-License-Identifier: BSD-2-Clause-Patent
// The limb product from 32 x 32 -> 64-bit multiplications and 64-bit
// additions, which is what IA32 offers (and the form for any processor
// without a 64 x 64 -> 128-bit multiplication). Included by LimbProduct.h.
#ifndef CRYPTO_BIGNUM_LIMBPRODUCTPORTABLE_H_
#define CRYPTO_BIGNUM_LIMBPRODUCTPORTABLE_H_

#include "Base/PiBase.h"

// The 128-bit product of two limbs from four 32 x 32 -> 64-bit products of
// their halves. The middle sum wraps at most once (adding 2^32 to the high
// part then), and the high word of the product is at most 2^64 - 2, so the
// carry out of the low word never overflows it.
static PEIM_ALWAYS_INLINE void LimbProduct(UINT64 x, UINT64 y, UINT64 *high, UINT64 *low) {
  UINT64 xl = (UINT32)x, xh = x >> 32;
  UINT64 yl = (UINT32)y, yh = y >> 32;
  UINT64 ll = xl * yl;
  UINT64 lh = xl * yh;
  UINT64 hl = xh * yl;
  UINT64 hh = xh * yh;
  UINT64 middle = lh + hl;
  hh += (UINT64)(middle < lh) << 32;  // branch-free: the wrap is data-dependent
  UINT64 lo = ll + (middle << 32);
  hh += (middle >> 32) + (lo < ll ? 1 : 0);
  *high = hh;
  *low = lo;
}

// No 128-by-64-bit division: the quotient estimate divides by 32-bit
// digits (EstimateQuotientLimbDigits).
#define LIMB_QUOTIENT_NATIVE 0

#endif  // CRYPTO_BIGNUM_LIMBPRODUCTPORTABLE_H_
