// SPDX-License-Identifier: BSD-2-Clause-Patent
// The column-wise (product-scanning) schoolbook kernels: every result limb
// is written once, each column summed in a three-word accumulator.
#include "Crypto/BigNum/BigNumInternal.h"
#include "Crypto/BigNum/LimbArithmetic.h"

// On IA32 the columns are summed in assembly over 32-bit digits (each limb
// two of them, low first): the C limb product forms its carries with
// comparisons, the processor with adc.
#if PEIM_IA32_MULTIPLY_KERNELS

// r[firstDigit .. rDigits) := those digits of the columns of x * y from
// firstDigit upward (the low rDigits digits of x * y for firstDigit 0).
extern "C" void BigNumMulDigitsIa32(UINT32 *r, CONST UINT32 *x, UINT32 xDigits, CONST UINT32 *y,
                                    UINT32 yDigits, UINT32 rDigits, UINT32 firstDigit);
// r[0 .. rDigits) := the low rDigits digits of x * x.
extern "C" void BigNumSqrDigitsIa32(UINT32 *r, CONST UINT32 *x, UINT32 xDigits, UINT32 rDigits);

static void MulColumns(UINT64 *r, CONST BigNum *a, CONST BigNum *b, UINT32 firstLimb,
                       UINT32 resultLimbs) {
  BigNumMulDigitsIa32((UINT32 *)(VOID *)r, (CONST UINT32 *)(CONST VOID *)a->limbs, 2 * a->used,
                      (CONST UINT32 *)(CONST VOID *)b->limbs, 2 * b->used, 2 * resultLimbs,
                      2 * firstLimb);
}

static void SqrColumns(UINT64 *r, CONST BigNum *a, UINT32 resultLimbs) {
  BigNumSqrDigitsIa32((UINT32 *)(VOID *)r, (CONST UINT32 *)(CONST VOID *)a->limbs, 2 * a->used,
                      2 * resultLimbs);
}

#else

// r[firstLimb .. resultLimbs) := those limbs of the columns of a * b from
// firstLimb upward (both nonzero): the low limbs of a * b for firstLimb 0.
static void MulColumns(UINT64 *r, CONST BigNum *a, CONST BigNum *b, UINT32 firstLimb,
                       UINT32 resultLimbs) {
  CONST UINT64 *x = a->limbs;
  CONST UINT64 *y = b->limbs;
  CONST UINT32 topA = a->used - 1, topB = b->used - 1;
  ColumnAccumulator acc = {0, 0, 0};
  for (UINT32 k = firstLimb; k < resultLimbs; ++k) {
    // Column k holds x[i] * y[j] with i + j = k, i <= topA, j <= topB
    // (none once k exceeds topA + topB).
    UINT32 i = k < topA ? k : topA;
    UINT32 jEnd = k < topB ? k : topB;
    UINT32 j = k - i;
    // Two products per pass: the column sum does not depend on their order.
    for (; j + 1 <= jEnd; j += 2, i -= 2) {
      UINT64 high, low;
      LimbProduct(x[i], y[j], &high, &low);
      AccumulateProduct(&acc, high, low);
      LimbProduct(x[i - 1], y[j + 1], &high, &low);
      AccumulateProduct(&acc, high, low);
    }
    if (j <= jEnd) {
      UINT64 high, low;
      LimbProduct(x[i], y[j], &high, &low);
      AccumulateProduct(&acc, high, low);
    }
    r[k] = ShiftColumn(&acc);
  }
}

// r[0 .. resultLimbs) := the low limbs of a * a (a nonzero).
static void SqrColumns(UINT64 *r, CONST BigNum *a, UINT32 resultLimbs) {
  CONST UINT64 *x = a->limbs;
  CONST UINT32 top = a->used - 1;
  ColumnAccumulator acc = {0, 0, 0};
  for (UINT32 k = 0; k < resultLimbs; ++k) {
    UINT32 hi = k < top ? k : top;
    UINT32 lo = k - hi;
    // Each cross product x[lo] * x[hi] (lo < hi) once, then doubled.
    ColumnAccumulator cross = {0, 0, 0};
    for (; lo < hi; ++lo, --hi) {
      UINT64 high, low;
      LimbProduct(x[lo], x[hi], &high, &low);
      AccumulateWide(&cross, high, low);
    }
    AccumulateDoubled(&acc, &cross);
    if (lo == hi) {
      UINT64 high, low;
      LimbProduct(x[lo], x[lo], &high, &low);
      AccumulateProduct(&acc, high, low);
    }
    r[k] = ShiftColumn(&acc);
  }
}

#endif

CRYPT_STATUS BigNumMulSchoolbook(BigNum *r, CONST BigNum *a, CONST BigNum *b, UINT32 resultLimbs) {
  if (r == NULL || a == NULL || b == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  if (a->used == 0 || b->used == 0) {
    return BigNumSetZero(r);
  }
  CRYPT_STATUS status = BigNumEnsureResultRoom(r, resultLimbs);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  MulColumns(r->limbs, a, b, 0, resultLimbs);
  BigNumTakeResultLimbs(r, resultLimbs);
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumMulSchoolbookUpper(BigNum *r, CONST BigNum *a, CONST BigNum *b,
                                      UINT32 firstLimb) {
  if (r == NULL || a == NULL || b == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  CONST UINT32 resultLimbs = a->used + b->used;
  if (a->used == 0 || b->used == 0 || firstLimb >= resultLimbs) {
    return BigNumSetZero(r);
  }
  CRYPT_STATUS status = BigNumEnsureResultRoom(r, resultLimbs);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  FillBytes(r->limbs, 0, (INT32)(firstLimb * sizeof(UINT64)));
  MulColumns(r->limbs, a, b, firstLimb, resultLimbs);
  BigNumTakeResultLimbs(r, resultLimbs);
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumSqrSchoolbook(BigNum *r, CONST BigNum *a, UINT32 resultLimbs) {
  if (r == NULL || a == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  if (a->used == 0) {
    return BigNumSetZero(r);
  }
  CRYPT_STATUS status = BigNumEnsureResultRoom(r, resultLimbs);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  SqrColumns(r->limbs, a, resultLimbs);
  BigNumTakeResultLimbs(r, resultLimbs);
  return CRYPT_SUCCESS;
}
