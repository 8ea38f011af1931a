// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 64-bit division helpers of the MSVC ABI that the compiler calls in
// freestanding IA32 code, written from their contracts over Divide64 (X64
// divides natively).
//
// _aulldiv, _aullrem, _alldiv, _allrem: operands on the stack (dividend low,
// high, then divisor low, high), result in EDX:EAX, and the callee pops its
// 16 bytes of arguments. _aulldvrm also returns the remainder in EBX:ECX.
#include "Base/PiBase.h"
#include "Base/Runtime/Divide64.h"

extern "C" {

UINT64 FivUnsignedDivide(UINT64 dividend, UINT64 divisor) __asm__("fiv_udiv");
UINT64 FivUnsignedDivide(UINT64 dividend, UINT64 divisor) {
  UINT64 remainder;
  return Divide64(dividend, divisor, &remainder);
}

UINT64 FivUnsignedRemainder(UINT64 dividend, UINT64 divisor) __asm__("fiv_urem");
UINT64 FivUnsignedRemainder(UINT64 dividend, UINT64 divisor) {
  UINT64 remainder;
  Divide64(dividend, divisor, &remainder);
  return remainder;
}

static UINT64 Magnitude(INT64 v) { return v < 0 ? (UINT64)0 - (UINT64)v : (UINT64)v; }

// Truncating signed division: the quotient is negative when the signs
// differ; the remainder takes the dividend's sign.
INT64 FivSignedDivide(INT64 dividend, INT64 divisor) __asm__("fiv_sdiv");
INT64 FivSignedDivide(INT64 dividend, INT64 divisor) {
  UINT64 remainder;
  UINT64 q = Divide64(Magnitude(dividend), Magnitude(divisor), &remainder);
  return ((dividend < 0) != (divisor < 0)) ? (INT64)((UINT64)0 - q) : (INT64)q;
}

INT64 FivSignedRemainder(INT64 dividend, INT64 divisor) __asm__("fiv_srem");
INT64 FivSignedRemainder(INT64 dividend, INT64 divisor) {
  UINT64 remainder;
  Divide64(Magnitude(dividend), Magnitude(divisor), &remainder);
  return dividend < 0 ? (INT64)((UINT64)0 - remainder) : (INT64)remainder;
}

// The helpers themselves: copy the four argument words into a cdecl call,
// then return popping the caller's 16 bytes.
#define FIV_DIVISION_HELPER(symbol, target)                               \
  __attribute__((naked)) void symbol##Helper(void) __asm__("__" #symbol); \
  __attribute__((naked)) void symbol##Helper(void) {                      \
    __asm__ volatile(                                                     \
        "pushl 16(%esp)\n\t"                                              \
        "pushl 16(%esp)\n\t"                                              \
        "pushl 16(%esp)\n\t"                                              \
        "pushl 16(%esp)\n\t"                                              \
        "calll " #target                                                  \
        "\n\t"                                                            \
        "addl $16, %esp\n\t"                                              \
        "retl $16\n\t");                                                  \
  }

FIV_DIVISION_HELPER(aulldiv, fiv_udiv)
FIV_DIVISION_HELPER(aullrem, fiv_urem)
FIV_DIVISION_HELPER(alldiv, fiv_sdiv)
FIV_DIVISION_HELPER(allrem, fiv_srem)

// _aulldvrm: quotient in EDX:EAX and remainder in EBX:ECX. ESI keeps the
// remainder's low word across the second call and is restored.
__attribute__((naked)) void AulldvrmHelper(void) __asm__("__aulldvrm");
__attribute__((naked)) void AulldvrmHelper(void) {
  __asm__ volatile(
      "pushl %esi\n\t"
      "pushl 20(%esp)\n\t"
      "pushl 20(%esp)\n\t"
      "pushl 20(%esp)\n\t"
      "pushl 20(%esp)\n\t"
      "calll fiv_urem\n\t"
      "movl %eax, %esi\n\t"
      "movl %edx, %ebx\n\t"
      "calll fiv_udiv\n\t"
      "addl $16, %esp\n\t"
      "movl %esi, %ecx\n\t"
      "popl %esi\n\t"
      "retl $16\n\t");
}

}  // extern "C"
