// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers of the library's own product code, not part of its interface:
// the layers above use BigNum.h alone.
#ifndef CRYPTO_BIGNUM_BIGNUMINTERNAL_H_
#define CRYPTO_BIGNUM_BIGNUMINTERNAL_H_

#include "Crypto/BigNum/BigNum.h"

// Makes a product's result ready for `limbs` limbs; its array is replaced
// (and its value dropped) only when too small.
static inline CRYPT_STATUS BigNumEnsureResultRoom(BigNum *r, UINT32 limbs) {
  return r->capacity < limbs ? BigNumGrowNoCopy(r, limbs) : CRYPT_SUCCESS;
}

// A kernel wrote `limbs` result limbs: take them all, then normalize.
static inline void BigNumTakeResultLimbs(BigNum *r, UINT32 limbs) {
  r->used = limbs;
  BigNumTrim(r);
}

#endif  // CRYPTO_BIGNUM_BIGNUMINTERNAL_H_
