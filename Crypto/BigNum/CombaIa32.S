// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 8-limb comba kernels on IA32, in assembly, over 32-bit digits: each
// 64-bit limb is two digits, low first, so the operands are 16 digits and
// the result 32. Straight-line code: the assembler's .rept expands every
// column with constant displacements, as the C templates do for the limb
// kernels, but each digit product is one mul and its carries adc, which the
// C limb product (four multiplies, carries from comparisons) cannot match.
//
// void BigNumCombaMul16DigitsIa32(UINT32 *r, const UINT32 *x, const UINT32 *y)   (cdecl)
//   r[0 .. 32) := x[0 .. 16) * y[0 .. 16); r overlaps neither.
// void BigNumCombaSqr16DigitsIa32(UINT32 *r, const UINT32 *x)   (cdecl)
//   r[0 .. 32) := x[0 .. 16) ^ 2; r does not overlap x.
//
// Column k sums x[i] * y[k - i] for max(0, k - 15) <= i <= min(k, 15): at
// most 16 products below 2^64 each, so the sum stays below 2^68 and fits the
// three-word column sum %ebx (low), %ecx, %ebp (high).
#include "Base/Processor/Ia32Assembly.h"

#if defined(__i386__)

#define DIGITS 16

// The column sum += %eax:%edx.
.macro ACCUMULATE
  addl %eax, %ebx
  adcl %edx, %ecx
  adcl $0, %ebp
.endm

// first .. last := the digit indices i of column k (assembler symbols).
.macro COLUMN_BOUNDS
  .set first, k - (DIGITS - 1)
  .if first < 0
    .set first, 0
  .endif
  .set last, k
  .if last > DIGITS - 1
    .set last, DIGITS - 1
  .endif
.endm

// r[k] := the column's low word (%edx holds r); the sum moves down a word.
.macro STORE_AND_SHIFT
  movl %ebx, 4 * k(%edx)
  movl %ecx, %ebx
  movl %ebp, %ecx
  xorl %ebp, %ebp
.endm

// ---- The product ----
// %esi = x, %edi = y; r is reloaded into %edx at each column's end.
#define MUL_R 20

FUNCTION_BEGIN(BigNumCombaMul16DigitsIa32, 4)
  SAVE_REGISTERS
  movl MUL_R + 4(%esp), %esi
  movl MUL_R + 8(%esp), %edi
  xorl %ebx, %ebx
  xorl %ecx, %ecx
  xorl %ebp, %ebp
  .set k, 0
  .rept 2 * DIGITS - 1
    COLUMN_BOUNDS
    .set i, first
    .rept last - first + 1
      movl 4 * i(%esi), %eax
      mull 4 * (k - i)(%edi)
      ACCUMULATE
      .set i, i + 1
    .endr
    movl MUL_R(%esp), %edx
    STORE_AND_SHIFT
    .set k, k + 1
  .endr
  movl %ebx, 4 * (2 * DIGITS - 1)(%edx)  /* the final carry word */
  RESTORE_REGISTERS_AND_RETURN
FUNCTION_END(BigNumCombaMul16DigitsIa32)

// ---- The square ----
// %esi = x. Column k: the cross products x[i] * x[k - i] (i < k - i) summed
// afresh, doubled, the square x[k / 2] ^ 2 in even columns, then the two
// words the previous column carries: the low in %edi, the high on the stack.
// The doubled cross sum stays below 2^68 as the product's column does.
#define SQR_CARRY_HIGH 0
#define SQR_LOCALS 4
#define SQR_R (SQR_LOCALS + 20)

FUNCTION_BEGIN(BigNumCombaSqr16DigitsIa32, 4)
  SAVE_REGISTERS
  subl $SQR_LOCALS, %esp
  movl SQR_R + 4(%esp), %esi
  xorl %edi, %edi
  movl $0, SQR_CARRY_HIGH(%esp)
  .set k, 0
  .rept 2 * DIGITS - 1
    COLUMN_BOUNDS
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %ebp, %ebp
    .set i, first
    .rept (k + 1) / 2 - first
      movl 4 * i(%esi), %eax
      mull 4 * (k - i)(%esi)
      ACCUMULATE
      .set i, i + 1
    .endr
    shldl $1, %ecx, %ebp
    shldl $1, %ebx, %ecx
    addl %ebx, %ebx
    .if (k % 2) == 0
      movl 4 * (k / 2)(%esi), %eax
      mull %eax
      ACCUMULATE
    .endif
    addl %edi, %ebx
    adcl SQR_CARRY_HIGH(%esp), %ecx
    adcl $0, %ebp
    movl SQR_R(%esp), %edx
    movl %ebx, 4 * k(%edx)
    movl %ecx, %edi
    movl %ebp, SQR_CARRY_HIGH(%esp)
    .set k, k + 1
  .endr
  movl %edi, 4 * (2 * DIGITS - 1)(%edx)  /* the final carry word */
  addl $SQR_LOCALS, %esp
  RESTORE_REGISTERS_AND_RETURN
FUNCTION_END(BigNumCombaSqr16DigitsIa32)

#endif  // __i386__

NO_EXECUTABLE_STACK
