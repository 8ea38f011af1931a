// SPDX-License-Identifier: BSD-2-Clause-Patent
// 64-bit division from the processor's 64-by-32-bit one: long division by
// 32-bit digits for a divisor that fits in 32 bits, and for a longer one
// one estimate from its normalized top 32 bits (Hacker's Delight, 2nd
// edition, section 9-5), which is exact or one short.
//
// Only 32-bit divisions, and 64-bit shifts and products that the compiler
// expands inline: this must never call the helpers it implements.
#include "Base/Runtime/Divide64.h"

#include "Base/Runtime/DivideWordX86.h"

UINT64 Divide64(UINT64 dividend, UINT64 divisor, UINT64 *remainder) {
  CONST UINT32 divisorHigh = (UINT32)(divisor >> 32);
  if (divisorHigh == 0) {
    CONST UINT32 divisorLow = (UINT32)divisor;
    if (divisorLow == 0) {
      *remainder = 0;
      return ~(UINT64)0;
    }
    // Two digits of quotient; the first is 0 when the high word is below
    // the divisor, as DivideWord needs for the second.
    UINT32 high = (UINT32)(dividend >> 32), rest = high, quotientHigh = 0;
    if (high >= divisorLow) {
      quotientHigh = DivideWord(0, high, divisorLow, &rest);
    }
    UINT32 quotientLow = DivideWord(rest, (UINT32)dividend, divisorLow, &rest);
    *remainder = rest;
    return ((UINT64)quotientHigh << 32) | quotientLow;
  }
  // The divisor has 33 to 64 bits, so the quotient fits in 32. Shifted
  // left by `shift`, its top word has its top bit set; the dividend halved
  // keeps the estimate's division below 2^32.
  CONST UINT32 shift = (UINT32)__builtin_clz(divisorHigh);
  CONST UINT32 divisorTop = (UINT32)((divisor << shift) >> 32);
  CONST UINT64 half = dividend >> 1;
  UINT32 unused;
  UINT32 estimate = DivideWord((UINT32)(half >> 32), (UINT32)half, divisorTop, &unused);
  // Undoing the normalization and the halving gives the quotient or one
  // more; one less is then the quotient or one short.
  UINT64 quotient = ((UINT64)estimate << shift) >> 31;
  if (quotient != 0) {
    --quotient;
  }
  UINT64 rest = dividend - quotient * divisor;
  if (rest >= divisor) {
    ++quotient;
    rest -= divisor;
  }
  *remainder = rest;
  return quotient;
}
