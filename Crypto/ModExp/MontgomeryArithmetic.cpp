// SPDX-License-Identifier: BSD-2-Clause-Patent
// Montgomery multiplication and squaring with word-by-word reduction (REDC
// over 64-bit limbs) in one shared work record.
#include "Crypto/BigNum/LimbArithmetic.h"
#include "Crypto/ModExp/ExpModSteps.h"
#include "Crypto/ModExp/Montgomery.h"

CRYPT_STATUS MontgomeryScratchCreate(BigNum **slot, CONST MontgomeryContext *context,
                                     BigNumPool *pool) {
  *slot = NULL;
  BigNum *scratch = NULL;
  CRYPT_STATUS status = BigNumAcquire(&scratch, pool);
  if (status == CRYPT_SUCCESS) {
    status = BigNumGrowNoCopy(scratch, 2 * context->modulus->used + 1);
  }
  if (status != CRYPT_SUCCESS) {
    BigNumReleaseIfHeld(&scratch, pool);
    return status;
  }
  *slot = scratch;
  return CRYPT_SUCCESS;
}

// t[j] += u * m[j] + carry for one limb: the 128-bit sum fits, since the
// product's high word is at most 2^64 - 2 and two carries are added.
static PEIM_ALWAYS_INLINE UINT64 MultiplyAddLimb(UINT64 *t, UINT64 m, UINT64 u, UINT64 carry) {
  UINT64 high, low;
  LimbProduct(u, m, &high, &low);
  low += *t;
  high += low < *t ? 1 : 0;
  low += carry;
  high += low < carry ? 1 : 0;
  *t = low;
  return high;
}

// u * m[0..n) added into t[0..n), returning the carry out of t[n - 1]; two
// limbs per pass.
static UINT64 AddRowMultiple(UINT64 *t, CONST UINT64 *m, UINT32 n, UINT64 u) {
  UINT64 carry = 0;
  UINT32 j = 0;
  for (; j + 2 <= n; j += 2) {
    carry = MultiplyAddLimb(t + j, m[j], u, carry);
    carry = MultiplyAddLimb(t + j + 1, m[j + 1], u, carry);
  }
  if (j < n) {
    carry = MultiplyAddLimb(t + j, m[j], u, carry);
  }
  return carry;
}

// REDC on T[0 .. 2n] holding a product below m * R; leaves T * R^-1 mod m
// (below 2m before the final subtraction) and copies it into a.
static void ReduceInto(CONST MontgomeryContext *context, UINT64 *t, BigNum *a) {
  CONST UINT32 n = context->modulus->used;
  CONST UINT64 *m = context->modulus->limbs;
  UINT64 pending = 0;  // carries owed to T[i + n], 0 .. 2
  for (UINT32 i = 0; i < n; ++i) {
    UINT64 u = t[i] * context->wordInverse;  // makes T[i] zero
    UINT64 rowCarry = AddRowMultiple(t + i, m, n, u);
    UINT64 s = rowCarry + pending;
    UINT64 c1 = s < rowCarry ? 1 : 0;
    t[i + n] += s;
    UINT64 c2 = t[i + n] < s ? 1 : 0;
    pending = c1 + c2;
  }
  t[2 * n] += pending;
  // The value is T[n .. 2n]; one subtraction of m brings it below m.
  UINT64 borrow = 0;
  for (UINT32 j = 0; j < n; ++j) {
    t[j] = SubWithBorrow(t[n + j], m[j], &borrow);
  }
  CONST UINT64 *chosen = t[2 * n] < borrow ? t + n : t;
  for (UINT32 j = 0; j < n; ++j) {
    a->limbs[j] = chosen[j];
  }
  a->used = n;
  BigNumTrim(a);
}

// The product step of both operations: T[0 .. 2n) := the product (zero when
// an operand is zero), T[2n] := 0.
static CRYPT_STATUS FormProduct(CONST MontgomeryContext *context, BigNum *a, CONST BigNum *b,
                                BigNum *scratch) {
  CONST UINT32 n = context->modulus->used;
  CRYPT_STATUS status = BigNumGrow(a, n);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  UINT64 *t = scratch->limbs;
  t[2 * n] = 0;
  // The scratch has room for 2n + 1 limbs, so the product never moves it.
  status = b == NULL ? BigNumSqrLow(scratch, a, 2 * n) : BigNumMulLow(scratch, a, b, 2 * n);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  if (a->used == 0 || (b != NULL && b->used == 0)) {
    for (UINT32 j = 0; j < 2 * n; ++j) {
      t[j] = 0;  // a zero operand writes no limb
    }
  }
  return CRYPT_SUCCESS;
}

CRYPT_STATUS MontgomeryMul(CONST MontgomeryContext *context, BigNum *a, CONST BigNum *b,
                           BigNum *scratch) {
  EXPMOD_STEP(ExpModStep::kMontgomeryProduct);
  CRYPT_STATUS status = FormProduct(context, a, b, scratch);
  if (status == CRYPT_SUCCESS) {
    ReduceInto(context, scratch->limbs, a);
  }
  return status;
}

CRYPT_STATUS MontgomerySqr(CONST MontgomeryContext *context, BigNum *a, BigNum *scratch) {
  EXPMOD_STEP(ExpModStep::kMontgomerySquare);
  CRYPT_STATUS status = FormProduct(context, a, NULL, scratch);
  if (status == CRYPT_SUCCESS) {
    ReduceInto(context, scratch->limbs, a);
  }
  return status;
}
