// SPDX-License-Identifier: BSD-2-Clause-Patent
// The column-wise schoolbook product on IA32, in assembly, over 32-bit
// digits: each 64-bit limb is two digits, low first, so a limb array is a
// digit array of twice the length. A column of digit products is summed in
// three registers with mul/add/adc chains, the carries the C limb product
// can only form with comparisons. The columns are those of the limb-level
// method, each split in two: the same product, written once per digit.
//
// void BigNumMulDigitsIa32(UINT32 *r, const UINT32 *x, UINT32 xDigits,
//                          const UINT32 *y, UINT32 yDigits, UINT32 rDigits,
//                          UINT32 firstDigit)   (cdecl)
//
// r[firstDigit .. rDigits) := digits firstDigit .. rDigits - 1 of the sum
// of the columns from firstDigit upward (x and y have at least one digit
// each; r overlaps neither): with firstDigit 0, the low rDigits digits of
// x * y; above 0 the columns below are left out with their carries, and
// r below firstDigit is not written. Column k sums x[i] * y[k - i] for
// every i with 0 <= i < xDigits and 0 <= k - i < yDigits; the sum of one
// column stays below 2^96 for operands of up to 2^31 digits.
//
// void BigNumSqrDigitsIa32(UINT32 *r, const UINT32 *x, UINT32 xDigits,
//                          UINT32 rDigits)   (cdecl)
//
// r[0 .. rDigits) := the low rDigits digits of x * x, taking each cross
// product x[lo] * x[hi] (lo < hi) once and doubling the column's sum of
// them, then adding the column's square, as the limb-level square does.
// Columns past 2 * xDigits - 1 (rDigits may reach beyond) are zero.
//
// Registers: the column sum in %ebx (low), %ecx, %ebp (high); the digit
// pointers in %esi and %edi; %eax:%edx take each product.
#include "Base/Processor/Ia32Assembly.h"

#if defined(__i386__)

#define COLUMN 0    /* k */
#define END 4       /* &y[j] past the column's last digit */
#define LOCALS 8
#define R (LOCALS + 20)
#define X (LOCALS + 24)
#define XDIGITS (LOCALS + 28)
#define Y (LOCALS + 32)
#define YDIGITS (LOCALS + 36)
#define RDIGITS (LOCALS + 40)
#define FIRSTDIGIT (LOCALS + 44)

// One digit product into the column sum.
#define MULTIPLY_ACCUMULATE(xAt, yAt) \
  movl xAt, %eax;                     \
  mull yAt;                           \
  addl %eax, %ebx;                    \
  adcl %edx, %ecx;                    \
  adcl $0, %ebp

FUNCTION_BEGIN(BigNumMulDigitsIa32, 4)
  SAVE_REGISTERS
  subl $LOCALS, %esp
  xorl %ebx, %ebx
  xorl %ecx, %ecx
  xorl %ebp, %ebp
  movl FIRSTDIGIT(%esp), %eax
  movl %eax, COLUMN(%esp)
  cmpl RDIGITS(%esp), %eax
  jae 4f
1:
  // The column's first pair: i = min(k, xDigits - 1), j = k - i; its
  // length min(i + 1, yDigits - j), none when j >= yDigits.
  movl COLUMN(%esp), %eax
  movl XDIGITS(%esp), %edx
  decl %edx
  movl %eax, %esi
  cmpl %edx, %esi
  cmova %edx, %esi          /* i */
  subl %esi, %eax           /* j */
  movl YDIGITS(%esp), %edx
  subl %eax, %edx           /* yDigits - j */
  jle 3f
  leal 1(%esi), %edi
  cmpl %edx, %edi
  cmova %edx, %edi          /* the column's length */
  movl X(%esp), %edx
  leal (%edx, %esi, 4), %esi
  movl Y(%esp), %edx
  leal (%edx, %eax, 4), %eax
  leal (%eax, %edi, 4), %edx
  movl %edx, END(%esp)
  testl $1, %edi
  movl %eax, %edi
  jz 2f
  MULTIPLY_ACCUMULATE((%esi), (%edi))
  subl $4, %esi
  addl $4, %edi
  cmpl END(%esp), %edi
  jae 3f
  .p2align 4
2:
  MULTIPLY_ACCUMULATE((%esi), (%edi))
  MULTIPLY_ACCUMULATE(-4(%esi), 4(%edi))
  subl $8, %esi
  addl $8, %edi
  cmpl END(%esp), %edi
  jb 2b
3:
  // r[k] := the column's low word; the sum moves down one word.
  movl R(%esp), %eax
  movl COLUMN(%esp), %edx
  movl %ebx, (%eax, %edx, 4)
  movl %ecx, %ebx
  movl %ebp, %ecx
  xorl %ebp, %ebp
  incl %edx
  movl %edx, COLUMN(%esp)
  cmpl RDIGITS(%esp), %edx
  jb 1b
4:
  addl $LOCALS, %esp
  RESTORE_REGISTERS_AND_RETURN
FUNCTION_END(BigNumMulDigitsIa32)

// ---- The square ----

#define SQ_COLUMN 0   /* k */
#define SQ_END 4      /* the cross loop's end for %esi */
#define SQ_CARRY0 8   /* the two words the previous column carries in */
#define SQ_CARRY1 12
#define SQ_LOCALS 16
#define SQ_R (SQ_LOCALS + 20)
#define SQ_X (SQ_LOCALS + 24)
#define SQ_XDIGITS (SQ_LOCALS + 28)
#define SQ_RDIGITS (SQ_LOCALS + 32)

FUNCTION_BEGIN(BigNumSqrDigitsIa32, 4)
  SAVE_REGISTERS
  subl $SQ_LOCALS, %esp
  movl $0, SQ_COLUMN(%esp)
  movl $0, SQ_CARRY0(%esp)
  movl $0, SQ_CARRY1(%esp)
  cmpl $0, SQ_RDIGITS(%esp)
  je 8f
5:
  xorl %ebx, %ebx
  xorl %ecx, %ecx
  xorl %ebp, %ebp
  // Cross products x[lo] * x[hi], lo + hi = k, lo < hi: lo from
  // max(0, k - xDigits + 1), (k + 1) / 2 - lo of them.
  movl SQ_COLUMN(%esp), %eax
  movl %eax, %esi
  subl SQ_XDIGITS(%esp), %esi
  incl %esi                 /* k - xDigits + 1 */
  movl $0, %edx
  cmpl $0, %esi
  cmovl %edx, %esi          /* lo */
  movl %eax, %edi
  subl %esi, %edi           /* hi */
  incl %eax
  shrl $1, %eax
  subl %esi, %eax           /* the number of cross products */
  jle 7f
  movl SQ_X(%esp), %edx
  leal (%edx, %esi, 4), %esi
  leal (%edx, %edi, 4), %edi
  leal (%esi, %eax, 4), %edx
  movl %edx, SQ_END(%esp)
  testl $1, %eax
  jz 6f
  MULTIPLY_ACCUMULATE((%esi), (%edi))
  addl $4, %esi
  subl $4, %edi
  cmpl SQ_END(%esp), %esi
  jae 7f
  .p2align 4
6:
  MULTIPLY_ACCUMULATE((%esi), (%edi))
  MULTIPLY_ACCUMULATE(4(%esi), -4(%edi))
  addl $8, %esi
  subl $8, %edi
  cmpl SQ_END(%esp), %esi
  jb 6b
7:
  // Twice the cross sum, the square of an even column, the carry in.
  shldl $1, %ecx, %ebp
  shldl $1, %ebx, %ecx
  shll $1, %ebx
  movl SQ_COLUMN(%esp), %edx
  testl $1, %edx
  jnz 9f
  shrl $1, %edx
  cmpl SQ_XDIGITS(%esp), %edx   /* no square past x's top digit */
  jae 9f
  movl SQ_X(%esp), %eax
  movl (%eax, %edx, 4), %eax
  mull %eax
  addl %eax, %ebx
  adcl %edx, %ecx
  adcl $0, %ebp
9:
  addl SQ_CARRY0(%esp), %ebx
  adcl SQ_CARRY1(%esp), %ecx
  adcl $0, %ebp
  movl SQ_R(%esp), %eax
  movl SQ_COLUMN(%esp), %edx
  movl %ebx, (%eax, %edx, 4)
  movl %ecx, SQ_CARRY0(%esp)
  movl %ebp, SQ_CARRY1(%esp)
  incl %edx
  movl %edx, SQ_COLUMN(%esp)
  cmpl SQ_RDIGITS(%esp), %edx
  jb 5b
8:
  addl $SQ_LOCALS, %esp
  RESTORE_REGISTERS_AND_RETURN
FUNCTION_END(BigNumSqrDigitsIa32)

#endif  // __i386__

NO_EXECUTABLE_STACK
