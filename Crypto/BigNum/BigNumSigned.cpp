// SPDX-License-Identifier: BSD-2-Clause-Patent
// The signed addition and subtraction, on the magnitude operations of
// BigNumAddSub.cpp. Only the modular inverse's Euclidean algorithm uses
// them, a few times per key: they are compiled for size.
#include "Crypto/BigNum/BigNumInternal.h"

// |a| < |b| with the magnitudes to be subtracted: a := |b| - |a| under b's
// sign, through a temporary copy of a.
static CRYPT_STATUS ReverseSubtract(BigNum *a, CONST BigNum *b, BigNumPool *pool) {
  BigNum *copy = NULL;
  CRYPT_STATUS status = BigNumDuplicate(a, &copy, pool);
  if (status == CRYPT_SUCCESS) {
    status = BigNumCopy(a, b);
  }
  if (status == CRYPT_SUCCESS) {
    status = BigNumSubMagnitude(a, copy);
  }
  BigNumReleaseIfHeld(&copy, pool);
  return status;
}

CRYPT_STATUS BigNumAdd(BigNum *a, CONST BigNum *b, BigNumPool *pool) {
  if (a->negative == b->negative) {
    return BigNumAddMagnitude(a, b);
  }
  if (BigNumCompareMagnitude(a, b) >= 0) {
    return BigNumSubMagnitude(a, b);  // a keeps its flag, also for zero
  }
  return ReverseSubtract(a, b, pool);
}

CRYPT_STATUS BigNumSub(BigNum *a, CONST BigNum *b, BigNumPool *pool) {
  if (a->negative != b->negative) {
    return BigNumAddMagnitude(a, b);
  }
  if (BigNumCompareMagnitude(a, b) >= 0) {
    return BigNumSubMagnitude(a, b);
  }
  CRYPT_STATUS status = ReverseSubtract(a, b, pool);
  // |b| - |a| under the sign opposite to the operands' common sign.
  a->negative = 1 - a->negative;
  return status;
}
