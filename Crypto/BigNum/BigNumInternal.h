// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers shared by the library's own files; not part of its interface.
#ifndef CRYPTO_BIGNUM_BIGNUMINTERNAL_H_
#define CRYPTO_BIGNUM_BIGNUMINTERNAL_H_

#include "Crypto/BigNum/BigNum.h"

// Lowers `used` while the top limb is zero: the normalized form.
static inline void BigNumTrim(BigNum *a) {
  while (a->used > 0 && a->limbs[a->used - 1] == 0) {
    a->used--;
  }
}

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

// Releases *slot if it holds a record; for the clean-up paths where a
// temporary may never have been made.
static inline void BigNumReleaseIfHeld(BigNum **slot, BigNumPool *pool) {
  if (*slot != NULL) {
    BigNumRelease(slot, pool);
  }
}

#endif  // CRYPTO_BIGNUM_BIGNUMINTERNAL_H_
