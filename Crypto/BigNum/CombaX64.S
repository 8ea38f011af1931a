// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 8-limb comba kernels on X64, in assembly: each limb product one mulq
// (%rdx:%rax), its carries adc. Straight-line code: the assembler's .rept
// expands every column with constant displacements, as the C templates do,
// in three registers of column sum and no frame (the C form spills its
// products to a 700-byte frame).
//
// Microsoft x64 calling convention (EFIAPI), on the host too: r in %rcx,
// x in %rdx, y in %r8; %rbx and %rsi are the callee's to keep.
// void BigNumCombaMul8X64(UINT64 *r, const UINT64 *x, const UINT64 *y)
//   r[0 .. 16) := x[0 .. 8) * y[0 .. 8); r overlaps neither.
// void BigNumCombaSqr8X64(UINT64 *r, const UINT64 *x)
//   r[0 .. 16) := x[0 .. 8) ^ 2; r does not overlap x.
//
// Column k sums x[i] * y[k - i] for max(0, k - 7) <= i <= min(k, 7): at
// most 8 products below 2^128 each, so the sum stays below 2^131 and fits
// the three-word column sum %r10 (low), %r11, %rbx (high).
#include "Base/Processor/Assembly.h"

#if defined(__x86_64__)

#define LIMBS 8

// The column sum += %rdx:%rax.
.macro ACCUMULATE
  addq %rax, %r10
  adcq %rdx, %r11
  adcq $0, %rbx
.endm

// first .. last := the limb indices i of column k (assembler symbols).
.macro COLUMN_BOUNDS
  .set first, k - (LIMBS - 1)
  .if first < 0
    .set first, 0
  .endif
  .set last, k
  .if last > LIMBS - 1
    .set last, LIMBS - 1
  .endif
.endm

// ---- The product ----
// %r9 = x (moved from %rdx, which mulq writes), %r8 = y, %rcx = r.
FUNCTION_BEGIN(BigNumCombaMul8X64, 4)
  pushq %rbx
  movq %rdx, %r9
  xorl %r10d, %r10d
  xorl %r11d, %r11d
  xorl %ebx, %ebx
  .set k, 0
  .rept 2 * LIMBS - 1
    COLUMN_BOUNDS
    .set i, first
    .rept last - first + 1
      movq 8 * i(%r9), %rax
      mulq 8 * (k - i)(%r8)
      ACCUMULATE
      .set i, i + 1
    .endr
    movq %r10, 8 * k(%rcx)
    movq %r11, %r10
    movq %rbx, %r11
    xorl %ebx, %ebx
    .set k, k + 1
  .endr
  movq %r10, 8 * (2 * LIMBS - 1)(%rcx)  /* the final carry word */
  popq %rbx
  ret
FUNCTION_END(BigNumCombaMul8X64)

// ---- The square ----
// %r9 = x. Column k: the cross products x[i] * x[k - i] (i < k - i) summed
// afresh, doubled, the square x[k / 2] ^ 2 in even columns, then the two
// words the previous column carries: the low in %r8, the high in %rsi. The
// doubled cross sum stays below 2^131 as the product's column does.
FUNCTION_BEGIN(BigNumCombaSqr8X64, 4)
  pushq %rbx
  pushq %rsi
  movq %rdx, %r9
  xorl %r8d, %r8d
  xorl %esi, %esi
  .set k, 0
  .rept 2 * LIMBS - 1
    COLUMN_BOUNDS
    xorl %r10d, %r10d
    xorl %r11d, %r11d
    xorl %ebx, %ebx
    .set i, first
    .rept (k + 1) / 2 - first
      movq 8 * i(%r9), %rax
      mulq 8 * (k - i)(%r9)
      ACCUMULATE
      .set i, i + 1
    .endr
    shldq $1, %r11, %rbx
    shldq $1, %r10, %r11
    addq %r10, %r10
    .if (k % 2) == 0
      movq 8 * (k / 2)(%r9), %rax
      mulq %rax
      ACCUMULATE
    .endif
    addq %r8, %r10
    adcq %rsi, %r11
    adcq $0, %rbx
    movq %r10, 8 * k(%rcx)
    movq %r11, %r8
    movq %rbx, %rsi
    .set k, k + 1
  .endr
  movq %r8, 8 * (2 * LIMBS - 1)(%rcx)  /* the final carry word */
  popq %rsi
  popq %rbx
  ret
FUNCTION_END(BigNumCombaSqr8X64)

#endif  // __x86_64__

NO_EXECUTABLE_STACK
