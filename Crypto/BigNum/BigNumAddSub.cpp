// SPDX-License-Identifier: BSD-2-Clause-Patent
// Magnitude comparison, addition and subtraction in place: the additive
// steps of the division and of Barrett reduction (BigNumSigned.cpp builds
// the signed operations on them).
#include "Crypto/BigNum/BigNumInternal.h"
#include "Crypto/BigNum/LimbArithmetic.h"

INT32 BigNumCompareMagnitude(CONST BigNum *a, CONST BigNum *b) {
  if (a->used != b->used) {
    return a->used > b->used ? 1 : -1;
  }
  for (UINT32 i = a->used; i-- > 0;) {
    if (a->limbs[i] != b->limbs[i]) {
      return a->limbs[i] > b->limbs[i] ? 1 : -1;
    }
  }
  return 0;
}

// a has fewer limbs than b: grow first, then store every sum limb by limb,
// the final carry as the new top limb.
static CRYPT_STATUS AddIntoShorter(BigNum *a, CONST BigNum *b) {
  CRYPT_STATUS status = BigNumGrow(a, b->used + 1);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  UINT64 carry = 0;
  for (UINT32 k = 0; k <= b->used; ++k) {
    UINT64 sum = AddWithCarry(BigNumGetLimb(a, k), BigNumGetLimb(b, k), &carry);
    status = BigNumSetLimb(a, k, sum);
    if (status != CRYPT_SUCCESS) {
      return status;
    }
  }
  return CRYPT_SUCCESS;
}

// a has at least as many limbs as b: add b's limbs in place, then ripple
// the carry upward, appending a limb 1 when it runs off the top.
static CRYPT_STATUS AddIntoLonger(BigNum *a, CONST BigNum *b) {
  UINT32 bUsed = b->used;  // b may be a
  if (bUsed == 0) {
    return CRYPT_SUCCESS;
  }
  UINT64 carry = 0;
  for (UINT32 k = 0; k < bUsed; ++k) {
    a->limbs[k] = AddWithCarry(a->limbs[k], b->limbs[k], &carry);
  }
  for (UINT32 k = bUsed; carry != 0; ++k) {
    UINT64 limb = BigNumGetLimb(a, k) + 1;
    carry = limb == 0 ? 1 : 0;
    CRYPT_STATUS status = BigNumSetLimb(a, k, limb);
    if (status != CRYPT_SUCCESS) {
      return status;
    }
  }
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumAddMagnitude(BigNum *a, CONST BigNum *b) {
  if (a->used < b->used) {
    return AddIntoShorter(a, b);
  }
  return AddIntoLonger(a, b);
}

CRYPT_STATUS BigNumSubMagnitude(BigNum *a, CONST BigNum *b) {
  UINT32 bUsed = b->used;
  UINT64 borrow = 0;
  UINT32 k = 0;
  for (; k < bUsed; ++k) {
    UINT64 subtrahend = b->limbs[k] + borrow;
    if (subtrahend == 0 && borrow == 1) {
      continue;  // limb 2^64 - 1 plus the borrow: a's limb stays, borrow stays
    }
    UINT64 old = a->limbs[k];
    a->limbs[k] = old - subtrahend;
    borrow = a->limbs[k] > old ? 1 : 0;
  }
  for (; borrow != 0 && k < a->used; ++k) {
    borrow = a->limbs[k] == 0 ? 1 : 0;
    a->limbs[k] -= 1;
  }
  // A borrow left here means |a| < |b| was passed in; callers compare first.
  BigNumTrim(a);
  return CRYPT_SUCCESS;
}
