// SPDX-License-Identifier: BSD-2-Clause-Patent
// Barrett reduction (the Handbook of Applied Cryptography, Algorithm 14.42,
// with b = 2^64) and modular multiplication through it.
#include "Crypto/ModExp/ExpModSteps.h"
#include "Crypto/ModExp/ModExp.h"

CRYPT_STATUS BigNumBarrettSetup(BigNum **mu, CONST BigNum *modulus, BigNumPool *pool) {
  EXPMOD_STEP(ExpModStep::kBarrettSetup);
  CONST UINT32 k = modulus->used;
  BigNum *power = NULL, *quotient = NULL, *remainder = NULL;
  // b^(2k) has 2k + 1 limbs (one more while the division normalizes it).
  CRYPT_STATUS status = BigNumAcquireFor(&power, 2 * k + 2, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquireFor(&quotient, k + 2, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquireFor(&remainder, 2 * k + 2, pool);
  // b^(2k): one limb 1 above 2k zero limbs. 2k + 1 limbs must fit the bound.
  if (status == CRYPT_SUCCESS) status = BigNumSetLimb(power, 2 * modulus->used, 1);
  if (status == CRYPT_SUCCESS) status = BigNumDivMod(quotient, power, modulus, remainder, pool);
  if (status == CRYPT_SUCCESS) {
    *mu = quotient;
    quotient = NULL;
  }
  BigNumReleaseIfHeld(&power, pool);
  BigNumReleaseIfHeld(&quotient, pool);
  BigNumReleaseIfHeld(&remainder, pool);
  return status;
}

// q1 = floor(x / b^(k-1)): the limbs of x from index k - 1 upward.
static CRYPT_STATUS TakeHighLimbs(BigNum *q, CONST BigNum *x, UINT32 from) {
  UINT32 count = x->used - from;
  CRYPT_STATUS status = BigNumGrowNoCopy(q, count);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  for (UINT32 i = 0; i < count; ++i) {
    q->limbs[i] = x->limbs[from + i];
  }
  q->used = count;
  BigNumTrim(q);
  return CRYPT_SUCCESS;
}

// q3 = floor(q2 / b^(k+1)), in place.
static void DropLowLimbs(BigNum *t, UINT32 count) {
  if (t->used <= count) {
    t->used = 0;
    return;
  }
  for (UINT32 i = 0; i + count < t->used; ++i) {
    t->limbs[i] = t->limbs[i + count];
  }
  t->used -= count;
}

// r1 = x mod b^(k+1): the low limbs of x.
static CRYPT_STATUS TakeLowLimbs(BigNum *r, CONST BigNum *x, UINT32 count) {
  CRYPT_STATUS status = BigNumGrowNoCopy(r, count);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  UINT32 take = x->used < count ? x->used : count;
  for (UINT32 i = 0; i < take; ++i) {
    r->limbs[i] = x->limbs[i];
  }
  r->used = take;
  BigNumTrim(r);
  return CRYPT_SUCCESS;
}

// q2 = q1 * mu, of which only floor(q2 / b^(k+1)) is used. The default
// build forms the whole product. The lean build (FIV_LEAN) forms only its
// columns from k - 1 upward (HAC Note 14.44): the columns left out sum to
// less than 2(k - 1) * b^k < b^(k+1), so the quotient comes out the same or
// one short, and the final subtractions correct one more step: about half
// the product's limb products.
static CRYPT_STATUS QuotientTimesMu(BigNum *t, CONST BigNum *q, CONST BigNum *mu, UINT32 k) {
#if FIV_LEAN
  return BigNumMulSchoolbookUpper(t, q, mu, k - 1);
#else
  (void)k;
  return BigNumMulMagnitude(t, q, mu);
#endif
}

CRYPT_STATUS BigNumBarrettReduce(BigNum *r, CONST BigNum *x, CONST BigNum *modulus,
                                 CONST BigNum *mu, BigNumPool *pool) {
  if (BigNumCompareMagnitude(x, modulus) < 0) {
    return BigNumCopy(r, x);
  }
  CONST UINT32 k = modulus->used;
  BigNum *q = NULL, *t = NULL;
  CRYPT_STATUS status = BigNumAcquireFor(&q, k + 2, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquireFor(&t, 2 * k + 2, pool);
  if (status == CRYPT_SUCCESS) status = TakeHighLimbs(q, x, k - 1);
  if (status == CRYPT_SUCCESS) status = QuotientTimesMu(t, q, mu, k);
  if (status == CRYPT_SUCCESS) {
    DropLowLimbs(t, k + 1);
    // r2 = q3 * m mod b^(k+1): the upper half is never computed.
    status = BigNumMulSchoolbook(q, t, modulus, k + 1);
  }
  if (status == CRYPT_SUCCESS) status = TakeLowLimbs(r, x, k + 1);
  if (status == CRYPT_SUCCESS && BigNumCompareMagnitude(r, q) < 0) {
    status = BigNumSetLimb(r, k + 1, 1);  // r1 + b^(k+1)
  }
  if (status == CRYPT_SUCCESS) {
    BigNumSubMagnitude(r, q);
    // For x < b^(2k) the estimate is at most two short (three in the
    // lean build), so r < 4m < b^(k+1) stays exact.
    while (BigNumCompareMagnitude(r, modulus) >= 0) {
      BigNumSubMagnitude(r, modulus);
    }
  }
  BigNumReleaseIfHeld(&q, pool);
  BigNumReleaseIfHeld(&t, pool);
  return status;
}

CRYPT_STATUS BigNumMulModBarrett(BigNum *r, CONST BigNum *a, CONST BigNum *b, CONST BigNum *modulus,
                                 CONST BigNum *mu, BigNumPool *pool) {
  BigNum *product = NULL;
  CRYPT_STATUS status = BigNumAcquireFor(&product, BigNumProductRoom(a->used, b->used), pool);
  if (status == CRYPT_SUCCESS) status = BigNumMulMagnitude(product, a, b);
  if (status == CRYPT_SUCCESS) status = BigNumBarrettReduce(r, product, modulus, mu, pool);
  BigNumReleaseIfHeld(&product, pool);
  return status;
}
