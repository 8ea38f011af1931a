// SPDX-License-Identifier: BSD-2-Clause-Patent
// The limb product, each architecture's own, behind one interface:
//   LimbProduct(x, y, &high, &low)   the 128-bit product of two limbs;
//   LimbQuotient(hi, lo, d)          floor((hi * 2^64 + lo) / d) for hi < d,
//                                    where LIMB_QUOTIENT_NATIVE is 1.
// X64 multiplies 64 x 64 -> 128 bits and divides 128 by 64 in one
// instruction each (LimbProductX64.h); IA32, and any other processor, forms
// the product from four 32-bit ones and has no such division
// (LimbProductPortable.h).
#ifndef CRYPTO_BIGNUM_LIMBPRODUCT_H_
#define CRYPTO_BIGNUM_LIMBPRODUCT_H_

#if defined(__x86_64__)
#include "Crypto/BigNum/LimbProductX64.h"
#else
#include "Crypto/BigNum/LimbProductPortable.h"
#endif

#endif  // CRYPTO_BIGNUM_LIMBPRODUCT_H_
