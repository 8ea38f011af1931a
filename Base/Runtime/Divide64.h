// SPDX-License-Identifier: BSD-2-Clause-Patent
// 64-bit division for 32-bit code, where the processor divides a 64-bit
// number by a 32-bit one at most: the body of the compiler's division
// helpers in the IA32 image (CompilerSupport.cpp).
#ifndef BASE_RUNTIME_DIVIDE64_H_
#define BASE_RUNTIME_DIVIDE64_H_

#include "Base/PiBase.h"

// dividend / divisor, with the remainder in *remainder. A zero divisor
// gives the quotient 2^64 - 1 and the remainder 0 (the firmware never
// divides by zero, and must not trap if it did). At most two hardware
// divisions and a correction of one: no loop over the bits.
UINT64 Divide64(UINT64 dividend, UINT64 divisor, UINT64 *remainder);

#endif  // BASE_RUNTIME_DIVIDE64_H_
