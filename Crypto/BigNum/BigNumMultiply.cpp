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

// The lean build (FIV_LEAN) squares through the product kernels: a square's
// operand is passed as both factors (which every product kernel allows),
// so that the square kernels (3.6 KB of IA32 code) stay out of its image,
// for about 6% more instructions in an RSA-2048 check. Below, a null b is
// a square only in the other builds.
#if FIV_LEAN
#define SQUARES_BY_THEIR_OWN_KERNELS 0
#else
#define SQUARES_BY_THEIR_OWN_KERNELS 1
#endif

// The comba branch for n = 8: a square when b is NULL.
static CRYPT_STATUS CombaBranch(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  CRYPT_STATUS status = BigNumEnsureResultRoom(r, 16);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
#if SQUARES_BY_THEIR_OWN_KERNELS
  if (b == NULL) {
    CombaSqr8(r->limbs, a->limbs);
    BigNumTakeResultLimbs(r, 16);
    return CRYPT_SUCCESS;
  }
#endif
  CombaMul8(r->limbs, a->limbs, b->limbs);
  BigNumTakeResultLimbs(r, 16);
  return CRYPT_SUCCESS;
}

#if FIV_LEAN

// The lean build's Karatsuba branch (products only): the recursion's 4n
// limbs of scratch lie in the result's own array, past its 2n limbs. The
// product records of an exponentiation come back from the call's pool with
// that capacity, so one scratch serves every product of the call instead
// of one allocation each (PEI never frees pool memory). The spare limbs are
// wiped with the record.
static CRYPT_STATUS KaratsubaBranch(BigNum *r, CONST BigNum *a, CONST BigNum *b, UINT32 n) {
  CRYPT_STATUS status = BigNumEnsureResultRoom(r, 6 * n);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  KaratsubaMul(r->limbs, a->limbs, b->limbs, r->limbs + 2 * n, (INT32)n);
  BigNumTakeResultLimbs(r, 2 * n);
  return CRYPT_SUCCESS;
}

#else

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

#endif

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
#if SQUARES_BY_THEIR_OWN_KERNELS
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
#else
  return BigNumMulLow(r, a, a, resultLimbs);
#endif
}

CRYPT_STATUS BigNumMulMagnitude(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  if (a == b) {
    return BigNumSqrLow(r, a, 2 * a->used);
  }
  return BigNumMulLow(r, a, b, a->used + b->used);
}

UINT32 BigNumProductRoom(UINT32 aLimbs, UINT32 bLimbs) {
#if FIV_LEAN
  if (aLimbs == bLimbs && TakesKaratsuba(aLimbs)) {
    return 6 * aLimbs;  // the product and its scratch (KaratsubaBranch)
  }
#endif
  return aLimbs + bLimbs;
}

CRYPT_STATUS BigNumMul(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  CRYPT_STATUS status = BigNumMulMagnitude(r, a, b);
  r->negative = a == b ? 0 : (a->negative ^ b->negative);
  return status;
}
