// SPDX-License-Identifier: BSD-2-Clause-Patent
// The record-level products and the two routing entries through which
// every product and square passes. Whole products of equal-size operands
// (resultLimbs = 2n) go to the fastest kernel that applies: comba for
// n = 8, Karatsuba for n = 16, 32, 64, ..., schoolbook otherwise.
#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/BigNum/BigNumInternal.h"

// n >= 16 and a power of two: n equals 2^(BitLength64(n) - 1).
static BOOLEAN TakesKaratsuba(UINT32 n) {
  return (n >= 16 && n == ((UINT32)1 << (BitLength64(n) - 1)));
}

// The comba branch for n = 8: a square when b is NULL.
static CRYPT_STATUS CombaBranch(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  CRYPT_STATUS status = BigNumEnsureResultRoom(r, 16);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  if (b == NULL) {
    CombaSqr8(r->limbs, a->limbs);
  } else {
    CombaMul8(r->limbs, a->limbs, b->limbs);
  }
  BigNumTakeResultLimbs(r, 16);
  return CRYPT_SUCCESS;
}

// The Karatsuba branch, a square when b is NULL: one scratch of 4n limbs
// for the whole recursion, allocated before the result grows and released
// on every path.
static CRYPT_STATUS KaratsubaBranch(BigNum *r, CONST BigNum *a, CONST BigNum *b, UINT32 n) {
  UINT64 *scratch = (UINT64 *)AllocateFromPool((UINTN)32 * n);
  if (scratch == NULL) {
    return CRYPT_E_OUT_OF_MEMORY;
  }
  CRYPT_STATUS status = BigNumEnsureResultRoom(r, 2 * n);
  if (status != CRYPT_SUCCESS) {
    ReleaseBuffer(scratch);
    return status;
  }
  if (b == NULL) {
    KaratsubaSqr(r->limbs, a->limbs, scratch, (INT32)n);
  } else {
    KaratsubaMul(r->limbs, a->limbs, b->limbs, scratch, (INT32)n);
  }
  BigNumTakeResultLimbs(r, 2 * n);
  ReleaseBuffer(scratch);
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumMulLow(BigNum *r, CONST BigNum *a, CONST BigNum *b, UINT32 resultLimbs) {
  r->used = 0;
  if (a->used == 0 || b->used == 0) {
    return BigNumSetZero(r);
  }
  CONST UINT32 n = a->used;
  if (b->used == n && resultLimbs == 2 * n) {
    if (n == 8) {
      return CombaBranch(r, a, b);
    }
    if (TakesKaratsuba(n)) {
      return KaratsubaBranch(r, a, b, n);
    }
  }
  return BigNumMulSchoolbook(r, a, b, resultLimbs);
}

CRYPT_STATUS BigNumSqrLow(BigNum *r, CONST BigNum *a, UINT32 resultLimbs) {
  r->used = 0;
  if (a->used == 0) {
    return BigNumSetZero(r);
  }
  CONST UINT32 n = a->used;
  if (resultLimbs == 2 * n) {
    if (n == 8) {
      return CombaBranch(r, a, NULL);
    }
    if (TakesKaratsuba(n)) {
      return KaratsubaBranch(r, a, NULL, n);
    }
  }
  return BigNumSqrSchoolbook(r, a, resultLimbs);
}

CRYPT_STATUS BigNumMulMagnitude(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  if (a == b) {
    return BigNumSqrLow(r, a, 2 * a->used);
  }
  return BigNumMulLow(r, a, b, a->used + b->used);
}

CRYPT_STATUS BigNumMul(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  CRYPT_STATUS status = BigNumMulMagnitude(r, a, b);
  r->negative = a == b ? 0 : (a->negative ^ b->negative);
  return status;
}
