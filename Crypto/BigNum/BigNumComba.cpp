// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fixed-size comba kernels for 8-limb operands: straight-line code in
// which every limb index is a constant. The column structure is written once
// as small templates; `if constexpr` recursion and forced inlining expand it
// into 64 (multiply) or 36 (square) limb products with no loop counter and
// no bounds test, the accumulator and product halves held in locals.
//
// On IA32 the kernels are the assembly ones over 32-bit digits (a third of
// the size, and faster: each digit product one mul, its carries adc), and
// on X64 the assembly ones over limbs (CombaX64.S: no frame, where the C
// form's is 700 bytes); not under AddressSanitizer, which cannot see into
// assembly.
#include "Crypto/BigNum/BigNum.h"
#include "Crypto/BigNum/LimbArithmetic.h"

#if PEIM_IA32_MULTIPLY_KERNELS

// r[0 .. 32) := x[0 .. 16) * y[0 .. 16), and x[0 .. 16) ^ 2, in digits.
extern "C" void BigNumCombaMul16DigitsIa32(UINT32 *r, CONST UINT32 *x, CONST UINT32 *y);
extern "C" void BigNumCombaSqr16DigitsIa32(UINT32 *r, CONST UINT32 *x);

void CombaMul8(UINT64 *PEIM_RESTRICT r, CONST UINT64 *a, CONST UINT64 *b) {
  BigNumCombaMul16DigitsIa32((UINT32 *)(VOID *)r, (CONST UINT32 *)(CONST VOID *)a,
                             (CONST UINT32 *)(CONST VOID *)b);
}

void CombaSqr8(UINT64 *PEIM_RESTRICT r, CONST UINT64 *a) {
  BigNumCombaSqr16DigitsIa32((UINT32 *)(VOID *)r, (CONST UINT32 *)(CONST VOID *)a);
}

#elif PEIM_X64_MULTIPLY_KERNELS

// r[0 .. 16) := a[0 .. 8) * b[0 .. 8), and a[0 .. 8) ^ 2.
extern "C" void EFIAPI BigNumCombaMul8X64(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b);
extern "C" void EFIAPI BigNumCombaSqr8X64(UINT64 *r, CONST UINT64 *a);

void CombaMul8(UINT64 *PEIM_RESTRICT r, CONST UINT64 *a, CONST UINT64 *b) {
  BigNumCombaMul8X64(r, a, b);
}

void CombaSqr8(UINT64 *PEIM_RESTRICT r, CONST UINT64 *a) { BigNumCombaSqr8X64(r, a); }

#else

namespace {

constexpr int kLimbs = 8;
constexpr int Max(int x, int y) { return x > y ? x : y; }
constexpr int Min(int x, int y) { return x < y ? x : y; }

// acc += a[i] * b[k - i] for i = first .. last.
template <int k, int i, int last>
PEIM_ALWAYS_INLINE void AddColumnProducts(ColumnAccumulator *acc, CONST UINT64 *a,
                                          CONST UINT64 *b) {
  if constexpr (i <= last) {
    UINT64 high, low;
    LimbProduct(a[i], b[k - i], &high, &low);
    AccumulateProduct(acc, high, low);
    AddColumnProducts<k, i + 1, last>(acc, a, b);
  }
}

// Columns k .. 14 of the product; column k holds min(k, 14 - k) + 1 products.
template <int k>
PEIM_ALWAYS_INLINE void MulColumns(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b,
                                   ColumnAccumulator *acc) {
  if constexpr (k < 2 * kLimbs - 1) {
    AddColumnProducts<k, Max(0, k - (kLimbs - 1)), Min(k, kLimbs - 1)>(acc, a, b);
    r[k] = ShiftColumn(acc);
    MulColumns<k + 1>(r, a, b, acc);
  }
}

// sum += a[i] * a[k - i] for i = first .. while i < k - i (each cross product once).
template <int k, int i>
PEIM_ALWAYS_INLINE void AddCrossProducts(ColumnAccumulator *sum, CONST UINT64 *a) {
  if constexpr (i < k - i) {
    UINT64 high, low;
    LimbProduct(a[i], a[k - i], &high, &low);
    AccumulateWide(sum, high, low);
    AddCrossProducts<k, i + 1>(sum, a);
  }
}

// Columns k .. 14 of the square: the doubled cross products, then the square
// of a[k / 2] in even columns.
template <int k>
PEIM_ALWAYS_INLINE void SqrColumns(UINT64 *r, CONST UINT64 *a, ColumnAccumulator *acc) {
  if constexpr (k < 2 * kLimbs - 1) {
    ColumnAccumulator cross = {0, 0, 0};
    AddCrossProducts<k, Max(0, k - (kLimbs - 1))>(&cross, a);
    AccumulateDoubled(acc, &cross);
    if constexpr (k % 2 == 0) {
      UINT64 high, low;
      LimbProduct(a[k / 2], a[k / 2], &high, &low);
      AccumulateProduct(acc, high, low);
    }
    r[k] = ShiftColumn(acc);
    SqrColumns<k + 1>(r, a, acc);
  }
}

}  // namespace

void CombaMul8(UINT64 *PEIM_RESTRICT r, CONST UINT64 *a, CONST UINT64 *b) {
  ColumnAccumulator acc = {0, 0, 0};
  MulColumns<0>(r, a, b, &acc);
  r[2 * kLimbs - 1] = acc.c0;  // the final carry word; c1 is zero here
}

void CombaSqr8(UINT64 *PEIM_RESTRICT r, CONST UINT64 *a) {
  ColumnAccumulator acc = {0, 0, 0};
  SqrColumns<0>(r, a, &acc);
  r[2 * kLimbs - 1] = acc.c0;
}

#endif
