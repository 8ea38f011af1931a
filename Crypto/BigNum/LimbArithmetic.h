// SPDX-License-Identifier: BSD-2-Clause-Patent
// Word-level arithmetic of the multi-precision kernels: the limb product
// (each architecture's own, LimbProduct.h), and carries and column sums
// from 64-bit additions.
#ifndef CRYPTO_BIGNUM_LIMBARITHMETIC_H_
#define CRYPTO_BIGNUM_LIMBARITHMETIC_H_

#include "Base/PiBase.h"
#include "Crypto/BigNum/LimbProduct.h"

// x + y + carry, returning the sum and leaving the carry out (0 or 1).
static PEIM_ALWAYS_INLINE UINT64 AddWithCarry(UINT64 x, UINT64 y, UINT64 *carry) {
  UINT64 sum = x + y;
  UINT64 c1 = sum < x ? 1 : 0;
  UINT64 total = sum + *carry;
  UINT64 c2 = total < sum ? 1 : 0;
  *carry = c1 + c2;
  return total;
}

// x - y - borrow, returning the difference and leaving the borrow out.
static PEIM_ALWAYS_INLINE UINT64 SubWithBorrow(UINT64 x, UINT64 y, UINT64 *borrow) {
  UINT64 difference = x - y;
  UINT64 b1 = x < y ? 1 : 0;
  UINT64 total = difference - *borrow;
  UINT64 b2 = difference < *borrow ? 1 : 0;
  *borrow = b1 + b2;
  return total;
}

// A column sum of partial products in three words, c0 lowest: 192 bits,
// enough for the sum of 8192 limb products without overflow.
typedef struct {
  UINT64 c0, c1, c2;
} ColumnAccumulator;

// Adds the 128-bit value (high, low): low into c0 with its carry into high,
// high into c1 with its carry into c2. high <= 2^64 - 2 keeps high + 1 exact.
static PEIM_ALWAYS_INLINE void AccumulateProduct(ColumnAccumulator *acc, UINT64 high, UINT64 low) {
  acc->c0 += low;
  high += acc->c0 < low ? 1 : 0;
  acc->c1 += high;
  acc->c2 += acc->c1 < high ? 1 : 0;
}

// Takes the finished column's low word and moves the accumulator down.
static PEIM_ALWAYS_INLINE UINT64 ShiftColumn(ColumnAccumulator *acc) {
  UINT64 limb = acc->c0;
  acc->c0 = acc->c1;
  acc->c1 = acc->c2;
  acc->c2 = 0;
  return limb;
}

// acc += 2 * sum: doubles the three-word sum and adds it with carries.
static PEIM_ALWAYS_INLINE void AccumulateDoubled(ColumnAccumulator *acc,
                                                 CONST ColumnAccumulator *sum) {
  UINT64 d0 = sum->c0 << 1;
  UINT64 d1 = (sum->c1 << 1) | (sum->c0 >> 63);
  UINT64 d2 = (sum->c2 << 1) | (sum->c1 >> 63);
  UINT64 carry = 0;
  acc->c0 = AddWithCarry(acc->c0, d0, &carry);
  acc->c1 = AddWithCarry(acc->c1, d1, &carry);
  acc->c2 = acc->c2 + d2 + carry;
}

// sum += (high, low), carrying through all three words.
static PEIM_ALWAYS_INLINE void AccumulateWide(ColumnAccumulator *sum, UINT64 high, UINT64 low) {
  UINT64 carry = 0;
  sum->c0 = AddWithCarry(sum->c0, low, &carry);
  sum->c1 = AddWithCarry(sum->c1, high, &carry);
  sum->c2 += carry;
}

#endif  // CRYPTO_BIGNUM_LIMBARITHMETIC_H_
