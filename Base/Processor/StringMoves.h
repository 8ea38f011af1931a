// SPDX-License-Identifier: BSD-2-Clause-Patent
// Forward copies and fills with the x86 string instructions, which run at
// the memory's speed without SSE (the firmware build has none, and a C
// loop of 32-bit moves reaches about 60% of it, a byte loop 5%). They do
// exactly what the byte primitives' forward loops do: words ascending, then
// the remaining bytes ascending. Off x86, and under AddressSanitizer (which
// cannot see into assembly), they are those loops.
#ifndef BASE_PROCESSOR_STRINGMOVES_H_
#define BASE_PROCESSOR_STRINGMOVES_H_

#include "Base/PiBase.h"

// floor(length / 4) 32-bit words, then length mod 4 bytes, all ascending.
// The regions may overlap only if source >= destination.
void StringMoveForward(VOID *destination, CONST VOID *source, UINTN length);

// `value` into `count` bytes from `destination` upward. Never dropped as a
// dead store: it also wipes buffers about to be released.
void StringStore(VOID *destination, UINTN count, UINT8 value);

#endif  // BASE_PROCESSOR_STRINGMOVES_H_
