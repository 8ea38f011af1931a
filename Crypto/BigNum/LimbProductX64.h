// SPDX-License-Identifier: BSD-2-Clause-Patent
// The limb product and quotient on X64, each one instruction: MUL r/m64
// (RDX:RAX := RAX * r/m64) and DIV r/m64 (RAX := RDX:RAX / r/m64, the
// remainder in RDX). Included by LimbProduct.h.
#ifndef CRYPTO_BIGNUM_LIMBPRODUCTX64_H_
#define CRYPTO_BIGNUM_LIMBPRODUCTX64_H_

#include "Base/PiBase.h"

// The 128-bit product of two limbs.
static PEIM_ALWAYS_INLINE void LimbProduct(UINT64 x, UINT64 y, UINT64 *high, UINT64 *low) {
  UINT64 lo, hi;
  __asm__("mulq %3" : "=a"(lo), "=d"(hi) : "a"(x), "rm"(y) : "cc");
  *high = hi;
  *low = lo;
}

// floor((hi * 2^64 + lo) / d) for hi < d (DIV faults otherwise).
static PEIM_ALWAYS_INLINE UINT64 LimbQuotient(UINT64 hi, UINT64 lo, UINT64 d) {
  UINT64 quotient, remainder;
  __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  return quotient;
}
#define LIMB_QUOTIENT_NATIVE 1

#endif  // CRYPTO_BIGNUM_LIMBPRODUCTX64_H_
