// SPDX-License-Identifier: BSD-2-Clause-Patent
// The x86 processor's own division of a 64-bit number by a 32-bit one
// (DIV r/m32), for Divide64.cpp. The same instruction on IA32 and in
// 64-bit mode.
#ifndef BASE_RUNTIME_DIVIDEWORDX86_H_
#define BASE_RUNTIME_DIVIDEWORDX86_H_

#include "Base/PiBase.h"

// (high * 2^32 + low) / divisor, with the remainder in *remainder. Needs
// high < divisor, so that the quotient fits in 32 bits (DIV faults
// otherwise).
static inline UINT32 DivideWord(UINT32 high, UINT32 low, UINT32 divisor, UINT32 *remainder) {
  UINT32 quotient, rest;
  __asm__("divl %4" : "=a"(quotient), "=d"(rest) : "a"(low), "d"(high), "rm"(divisor) : "cc");
  *remainder = rest;
  return quotient;
}

#endif  // BASE_RUNTIME_DIVIDEWORDX86_H_
