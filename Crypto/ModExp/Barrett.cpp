// SPDX-License-Identifier: BSD-2-Clause-Patent
// Barrett reduction (the Handbook of Applied Cryptography, Algorithm 14.42,
// with b = 2^64) and modular multiplication through it.
#include "Crypto/ModExp/ExpModSteps.h"
#include "Crypto/ModExp/ModExp.h"

CRYPT_STATUS BigNumBarrettSetup(BigNum **mu, CONST BigNum *modulus, BigNumPool *pool) {
  EXPMOD_STEP(ExpModStep::kBarrettSetup);
  BigNum *power = NULL, *quotient = NULL, *remainder = NULL;
  CRYPT_STATUS status = BigNumAcquire(&power, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquire(&quotient, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquire(&remainder, pool);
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

CRYPT_STATUS BigNumBarrettReduce(BigNum *r, CONST BigNum *x, CONST BigNum *modulus,
                                 CONST BigNum *mu, BigNumPool *pool) {
  if (BigNumCompareMagnitude(x, modulus) < 0) {
    return BigNumCopy(r, x);
  }
  CONST UINT32 k = modulus->used;
  BigNum *q = NULL, *t = NULL;
  CRYPT_STATUS status = BigNumAcquire(&q, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquire(&t, pool);
  if (status == CRYPT_SUCCESS) status = TakeHighLimbs(q, x, k - 1);
  if (status == CRYPT_SUCCESS) status = BigNumMulMagnitude(t, q, mu);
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
    // For x < b^(2k) the estimate is at most two short.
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
  CRYPT_STATUS status = BigNumAcquire(&product, pool);
  if (status == CRYPT_SUCCESS) status = BigNumMulMagnitude(product, a, b);
  if (status == CRYPT_SUCCESS) status = BigNumBarrettReduce(r, product, modulus, mu, pool);
  BigNumReleaseIfHeld(&product, pool);
  return status;
}
