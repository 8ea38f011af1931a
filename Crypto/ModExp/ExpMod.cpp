// SPDX-License-Identifier: BSD-2-Clause-Patent
// The exponentiation entry and the right-to-left binary method.
#include "Crypto/ModExp/ModExp.h"

static void SwapRecords(BigNum **a, BigNum **b) {
  BigNum *t = *a;
  *a = *b;
  *b = t;
}

// S := the base, reduced first when it has more limbs than the modulus:
// Barrett reduction is exact only below b^(2k), and a reduced base keeps
// every operand of the method below that bound.
static CRYPT_STATUS PrepareBase(CONST BigNum *base, CONST BigNum *modulus, BigNum **s,
                                BigNumPool *pool) {
  if (base->used <= modulus->used) {
    return BigNumDuplicate(base, s, pool);
  }
  BigNum *quotient = NULL;
  CRYPT_STATUS status = BigNumAcquire(&quotient, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquire(s, pool);
  if (status == CRYPT_SUCCESS) status = BigNumDivMod(quotient, base, modulus, *s, pool);
  BigNumReleaseIfHeld(&quotient, pool);
  if (status != CRYPT_SUCCESS) {
    BigNumReleaseIfHeld(s, pool);
  }
  return status;
}

CRYPT_STATUS BigNumExpModBarrett(CONST BigNum *base, CONST BigNum *exponent, CONST BigNum *modulus,
                                 BigNum **result, BigNumPool *pool) {
  BigNum *accumulator = NULL, *square = NULL, *scratch = NULL, *mu = NULL;
  CRYPT_STATUS status = BigNumNewFromWord(1, &accumulator, pool);
  if (status == CRYPT_SUCCESS) status = PrepareBase(base, modulus, &square, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquireFor(&scratch, modulus->used + 2, pool);
  if (status == CRYPT_SUCCESS) status = BigNumBarrettSetup(&mu, modulus, pool);

  CONST UINT32 bits = BigNumBitLength(exponent);
  for (UINT32 i = 0; status == CRYPT_SUCCESS && i < bits; ++i) {
    if (BigNumTestBit(exponent, i)) {
      status = BigNumMulModBarrett(scratch, accumulator, square, modulus, mu, pool);
      if (status != CRYPT_SUCCESS) break;
      SwapRecords(&accumulator, &scratch);
    }
    if (i == bits - 1) {
      break;  // the top bit is never followed by a squaring
    }
    status = BigNumMulModBarrett(scratch, square, square, modulus, mu, pool);
    if (status != CRYPT_SUCCESS) break;
    SwapRecords(&square, &scratch);
  }

  if (status == CRYPT_SUCCESS) {
    *result = accumulator;
    accumulator = NULL;
  }
  BigNumReleaseIfHeld(&accumulator, pool);
  BigNumReleaseIfHeld(&square, pool);
  BigNumReleaseIfHeld(&scratch, pool);
  BigNumReleaseIfHeld(&mu, pool);
  return status;
}

CRYPT_STATUS BigNumExpMod(CONST BigNum *base, CONST BigNum *exponent, CONST BigNum *modulus,
                          BigNum **result, BigNumPool *pool) {
  if (base == NULL || exponent == NULL || modulus == NULL || result == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  if (modulus->used == 0) {
    return CRYPT_E_BAD_MODULUS;
  }
  if (base->used == 0) {
    return BigNumAcquire(result, pool);  // 0^e = 0, also for e = 0
  }
  if (exponent->used == 0) {
    return BigNumNewFromWord(1, result, pool);  // even modulo 1
  }
#if FIV_MONTGOMERY
  // Odd moduli with exponents of two or more limbs: the sliding-window
  // method in Montgomery form. Built without it, every case runs Barrett.
  if ((modulus->limbs[0] & 1) != 0 && exponent->used >= 2) {
    return BigNumExpModMontgomery(base, exponent, modulus, result, pool);
  }
#endif
  return BigNumExpModBarrett(base, exponent, modulus, result, pool);
}
