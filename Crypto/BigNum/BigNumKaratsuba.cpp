// SPDX-License-Identifier: BSD-2-Clause-Patent
// Recursive Karatsuba multiplication and squaring of power-of-two-length
// limb arrays, down to the 8-limb comba kernels.
//
// Scratch layout of one level of size n, h = n / 2:
//   s[0 .. h)     t0 = |a1 - a0|        } later: the low n limbs of
//   s[h .. n)     t1 = |b1 - b0|        }   a0*b0 + a1*b1
//   s[n .. 2n)    the middle product, later the middle term a0*b1 + a1*b0
//   s[2n ..)      scratch of the three sub-products (run one after another)
// In total 4n - 32 limbs for n >= 16. The middle product's sign is carried as
// add, subtract or zero: no signed number is formed, and every intermediate
// value stays within n limbs plus a small carry count.
#include "Crypto/BigNum/BigNum.h"
#include "Crypto/BigNum/LimbArithmetic.h"

INT32 LimbsCompare(CONST UINT64 *a, CONST UINT64 *b, INT32 n) {
  INT32 i = n - 1;
  while (i > 0 && a[i] == b[i]) {
    --i;
  }
  if (a[i] == b[i]) return 0;
  return a[i] > b[i] ? 1 : -1;
}

UINT64 LimbsSub(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b, INT32 n) {
  UINT64 borrow = 0;
  INT32 i = 0;
  // Each limb of a and b is read before r[i] is written: r may be a or b.
  for (; i + 4 <= n; i += 4) {
    r[i] = SubWithBorrow(a[i], b[i], &borrow);
    r[i + 1] = SubWithBorrow(a[i + 1], b[i + 1], &borrow);
    r[i + 2] = SubWithBorrow(a[i + 2], b[i + 2], &borrow);
    r[i + 3] = SubWithBorrow(a[i + 3], b[i + 3], &borrow);
  }
  for (; i < n; ++i) {
    r[i] = SubWithBorrow(a[i], b[i], &borrow);
  }
  return borrow;
}

UINT64 LimbsAdd(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b, INT32 n) {
  UINT64 carry = 0;
  INT32 i = 0;
  for (; i + 4 <= n; i += 4) {
    r[i] = AddWithCarry(a[i], b[i], &carry);
    r[i + 1] = AddWithCarry(a[i + 1], b[i + 1], &carry);
    r[i + 2] = AddWithCarry(a[i + 2], b[i + 2], &carry);
    r[i + 3] = AddWithCarry(a[i + 3], b[i + 3], &carry);
  }
  for (; i < n; ++i) {
    r[i] = AddWithCarry(a[i], b[i], &carry);
  }
  return carry;
}

// How the middle product enters the middle term.
enum class MiddleTerm { kAdd, kSubtract, kZero };

// r[from ..] += carry, rippling; the product fits in r, so it ends inside.
static void RippleCarry(UINT64 *r, INT32 from, INT64 carry) {
  UINT64 before = r[from];
  r[from] += (UINT64)carry;
  if (r[from] >= before) {
    return;
  }
  for (INT32 i = from + 1;; ++i) {
    if (++r[i] != 0) {
      return;
    }
  }
}

// s[0 .. h) := |x1 - x0|, larger minus smaller; the sign of x1 - x0 is c.
static void AbsoluteDifference(UINT64 *s, CONST UINT64 *x, INT32 h, INT32 c) {
  if (c < 0) {
    LimbsSub(s, x, x + h, h);
  } else {
    LimbsSub(s, x + h, x, h);
  }
}

static void ClearLimbs(UINT64 *p, INT32 n) {
  for (INT32 i = 0; i < n; ++i) {
    p[i] = 0;
  }
}

// Karatsuba's recombination, a*b = low + (low + high -/+ middle) * b^h +
// high * b^n, where low = a0*b0 and high = a1*b1 are already in r and the
// middle product |a1 - a0| * |b1 - b0| is in s[n .. 2n): the middle term
// a0*b1 + a1*b0 is low + high minus that product when the differences have
// the same sign, plus it otherwise.
static void CombineHalves(UINT64 *r, UINT64 *s, INT32 n, MiddleTerm middle) {
  CONST INT32 h = n / 2;
  INT64 carry = (INT64)LimbsAdd(s, r, r + n, n);
  if (middle == MiddleTerm::kAdd) {
    carry += (INT64)LimbsAdd(s + n, s + n, s, n);
  } else {
    carry -= (INT64)LimbsSub(s + n, s, s + n, n);
  }
  // The middle term a0*b1 + a1*b0 is never negative: carry >= 0 from here.
  carry += (INT64)LimbsAdd(r + h, r + h, s + n, n);
  if (carry != 0) {
    RippleCarry(r, n + h, carry);
  }
}

void KaratsubaMul(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b, UINT64 *s, INT32 n) {
  if (n == 8) {
    CombaMul8(r, a, b);
    return;
  }
  CONST INT32 h = n / 2;
  CONST INT32 ca = LimbsCompare(a + h, a, h);
  CONST INT32 cb = LimbsCompare(b + h, b, h);
  MiddleTerm middle = (ca == 0 || cb == 0) ? MiddleTerm::kZero
                      : ca != cb           ? MiddleTerm::kAdd
                                           : MiddleTerm::kSubtract;
  // Middle, low, high: the sub-products in this order.
  if (middle == MiddleTerm::kZero) {
    ClearLimbs(s + n, n);
  } else {
    AbsoluteDifference(s, a, h, ca);
    AbsoluteDifference(s + h, b, h, cb);
    if (h == 8) {
      CombaMul8(s + n, s, s + h);
    } else {
      KaratsubaMul(s + n, s, s + h, s + 2 * n, h);
    }
  }
  if (h == 8) {
    CombaMul8(r, a, b);
    CombaMul8(r + n, a + h, b + h);
  } else {
    KaratsubaMul(r, a, b, s + 2 * n, h);
    KaratsubaMul(r + n, a + h, b + h, s + 2 * n, h);
  }
  CombineHalves(r, s, n, middle);
}

void KaratsubaSqr(UINT64 *r, CONST UINT64 *a, UINT64 *s, INT32 n) {
  if (n == 8) {
    CombaSqr8(r, a);
    return;
  }
  CONST INT32 h = n / 2;
  CONST INT32 ca = LimbsCompare(a + h, a, h);
  // (a1 - a0)^2 is never negative: the middle term is always subtracted.
  if (ca == 0) {
    ClearLimbs(s + n, n);
  } else {
    AbsoluteDifference(s, a, h, ca);
    if (h == 8) {
      CombaSqr8(s + n, s);
    } else {
      KaratsubaSqr(s + n, s, s + 2 * n, h);
    }
  }
  if (h == 8) {
    CombaSqr8(r, a);
    CombaSqr8(r + n, a + h);
  } else {
    KaratsubaSqr(r, a, s + 2 * n, h);
    KaratsubaSqr(r + n, a + h, s + 2 * n, h);
  }
  CombineHalves(r, s, n, MiddleTerm::kSubtract);
}
