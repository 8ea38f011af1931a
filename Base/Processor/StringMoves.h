// SPDX-License-Identifier: BSD-2-Clause-Patent
// Forward copies and fills with the x86 string instructions, which run at
// the memory's speed without SSE (the firmware build has none, and a C
// loop of 32-bit moves reaches about 60% of it, a byte loop 5%). They do
// exactly what the byte primitives' forward loops do: words ascending, then
// the remaining bytes ascending. Off x86, and under AddressSanitizer (which
// cannot see into assembly), they are those loops. Long copies go 64 bytes
// at a time through SSE2 moves first, where the platform has enabled them
// (VectorMoves.h).
#ifndef BASE_PROCESSOR_STRINGMOVES_H_
#define BASE_PROCESSOR_STRINGMOVES_H_

#include "Base/PiBase.h"

// Ascending: 64-byte blocks (for a copy of 4 KiB or more where SSE2 moves
// run), then 32-bit words, then the last bytes. The regions may overlap only
// if source >= destination.
void StringMoveForward(VOID *destination, CONST VOID *source, UINTN length);

// `value` into `count` bytes from `destination` upward. Never dropped as a
// dead store: it also wipes buffers about to be released.
void StringStore(VOID *destination, UINTN count, UINT8 value);

#endif  // BASE_PROCESSOR_STRINGMOVES_H_
