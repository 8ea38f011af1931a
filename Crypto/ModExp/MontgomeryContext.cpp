// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/ModExp/Montgomery.h"

// Derives the constants that Montgomery reduction needs for one odd modulus and manages their
// lifetime. MontgomeryContextInit takes the word inverse from the lowest limb, builds R, copies
// the modulus, then runs BigNumInvMod on those two records to get R^-1. BigNumInvMod repeats
// EuclidStep over one EuclidState until the remainder is zero. Create and Destroy wrap Init and
// Clear for a context that lives in its own allocated block.
UINT64 MontgomeryWordInverse(CONST BigNum *modulus) {
  CONST UINT64 m0 = modulus->limbs[0];
  // Correct to 4 bits for every odd m0; each step doubles that: 8, 16, 32,
  // 64.
  UINT64 x = m0 + ((2 * (m0 + 2)) & 8);
  // If m0 * x = 1 + e, the next product is 1 - e^2, so the correct bits double. For m0 = 3, x
  // starts at 11 (33 = 1 mod 16) and becomes -341, and 3 * -341 = -1023 = 1 mod 1024.
  for (int i = 0; i < 4; ++i) {
    x *= 2 - m0 * x;
  }
  // Negated so that adding (t[i] * result) * m cancels limb t[i] in the reduction.
  return (UINT64)0 - x;
}

// The six records of the extended Euclidean algorithm.
typedef struct {
  // Between steps t0 * a = r0 and t1 * a = r1 (mod m), which makes t0 the answer once r1 is zero.
  BigNum *t0, *t1;  // coefficients of a
  BigNum *r0, *r1;  // remainders
  BigNum *spare;    // receives the next remainder
  BigNum *q;        // quotient
} EuclidState;

static void ReleaseEuclid(EuclidState *s, BigNumPool *pool) {
  BigNumReleaseIfHeld(&s->t0, pool);
  BigNumReleaseIfHeld(&s->t1, pool);
  BigNumReleaseIfHeld(&s->r0, pool);
  BigNumReleaseIfHeld(&s->r1, pool);
  BigNumReleaseIfHeld(&s->spare, pool);
  BigNumReleaseIfHeld(&s->q, pool);
}

// One step: (r0, r1) := (r1, r0 mod r1) and (t0, t1) := (t1, t0 - q t1),
// exchanging records instead of copying values.
static CRYPT_STATUS EuclidStep(EuclidState *s, BigNumPool *pool) {
  CRYPT_STATUS status = BigNumDivMod(s->q, s->r0, s->r1, s->spare, pool);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  // The old r0 is no longer needed as a value, so its record takes the product q * t1.
  BigNum *freed = s->r0;
  s->r0 = s->r1;
  s->r1 = s->spare;
  status = BigNumMul(freed, s->t1, s->q);
  if (status == CRYPT_SUCCESS) {
    status = BigNumSub(s->t0, freed, pool);
  }
  // The exchange is finished even when the product or difference failed: each record then sits in
  // exactly one field and ReleaseEuclid releases it once.
  BigNum *newT1 = s->t0;
  s->t0 = s->t1;
  s->t1 = newT1;
  s->spare = freed;
  return status;
}

// For a = 3, m = 7 the remainders run 7, 3, 1, 0 and the coefficients 0, 1, -2, 7. The loop ends
// with t0 = -2, which becomes 5, and 3 * 5 = 15 = 1 mod 7.
CRYPT_STATUS BigNumInvMod(CONST BigNum *a, CONST BigNum *m, BigNum **result, BigNumPool *pool) {
  if (a == NULL || m == NULL || result == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  *result = NULL;
  EuclidState s = {NULL, NULL, NULL, NULL, NULL, NULL};
  CRYPT_STATUS status = BigNumNewFromWord(1, &s.t1, pool);
  if (status == CRYPT_SUCCESS) status = BigNumNewFromWord(0, &s.t0, pool);
  if (status == CRYPT_SUCCESS) status = BigNumDuplicate(m, &s.r0, pool);
  if (status == CRYPT_SUCCESS) status = BigNumDuplicate(a, &s.r1, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquire(&s.spare, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquire(&s.q, pool);
  // Each remainder is below the divisor before it: the loop ends.
  while (status == CRYPT_SUCCESS && s.r1->used != 0) {
    status = EuclidStep(&s, pool);
  }
  // t0 * a = gcd (mod m). A zero may carry a set flag, so the test looks at
  // the magnitude too.
  if (status == CRYPT_SUCCESS && s.t0->negative && s.t0->used != 0) {
    status = BigNumAdd(s.t0, m, pool);
  }
  if (status == CRYPT_SUCCESS) {
    s.t0->negative = 0;
    *result = s.t0;
    // The caller owns the record now; the null keeps ReleaseEuclid from releasing it.
    s.t0 = NULL;
  }
  ReleaseEuclid(&s, pool);
  return status;
}

CRYPT_STATUS MontgomeryContextInit(MontgomeryContext *context, CONST BigNum *modulus,
                                   BigNumPool *pool) {
  // Zeroing comes first so that every later failure can clear the context, whichever fields were
  // filled.
  CRYPT_STATUS status = FillBytesChecked(context, 0, (INT32)sizeof(*context));
  if (status != CRYPT_SUCCESS || modulus == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  if (modulus->used == 0 || (modulus->limbs[0] & 1) == 0) {
    return CRYPT_E_BAD_MODULUS;
  }
  context->wordInverse = MontgomeryWordInverse(modulus);
  status = BigNumAcquire(&context->radix, pool);
  if (status == CRYPT_SUCCESS) status = BigNumSetLimb(context->radix, modulus->used, 1);
  if (status == CRYPT_SUCCESS) status = BigNumDuplicate(modulus, &context->modulus, pool);
  if (status == CRYPT_SUCCESS) {
    // R is a power of two and the modulus is odd, so they are coprime and the result is a true
    // inverse without a gcd test.
    status = BigNumInvMod(context->radix, context->modulus, &context->radixInverse, pool);
  }
  if (status != CRYPT_SUCCESS) {
    MontgomeryContextClear(context, pool);
  }
  return status;
}

CRYPT_STATUS MontgomeryContextCreate(MontgomeryContext **slot, CONST BigNum *modulus,
                                     BigNumPool *pool) {
  if (slot == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  MontgomeryContext *context = (MontgomeryContext *)AllocateFromPool(sizeof(MontgomeryContext));
  if (context == NULL) {
    return CRYPT_E_OUT_OF_MEMORY;
  }
  CRYPT_STATUS status = MontgomeryContextInit(context, modulus, pool);
  if (status != CRYPT_SUCCESS) {
    // Init has already released its numbers on failure, so only the block is left.
    ReleaseBuffer(context);
    return status;
  }
  *slot = context;
  return CRYPT_SUCCESS;
}

void MontgomeryContextClear(MontgomeryContext *context, BigNumPool *pool) {
  BigNumReleaseIfHeld(&context->radix, pool);
  BigNumReleaseIfHeld(&context->radixInverse, pool);
  BigNumReleaseIfHeld(&context->modulus, pool);
}

CRYPT_STATUS MontgomeryContextDestroy(MontgomeryContext **slot, BigNumPool *pool) {
  if (slot != NULL && *slot != NULL) {
    // The numbers go first, because the pointers to them live in the block.
    MontgomeryContextClear(*slot, pool);
    ReleaseBuffer(*slot);
    *slot = NULL;
  }
  return CRYPT_SUCCESS;
}
