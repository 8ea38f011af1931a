// SPDX-License-Identifier: BSD-2-Clause-Patent
// Byte primitives of the module. They trust their arguments and have no
// failure path.
#ifndef BASE_SERVICES_BYTEPRIMITIVES_H_
#define BASE_SERVICES_BYTEPRIMITIVES_H_

#include "Base/PiBase.h"

// Copies `length` bytes and returns `destination`. Overlapping regions are
// handled: a source below an overlapping destination is copied backward one
// byte at a time; every other case copies forward in 32-bit words, then the
// remaining bytes. Length 0 or equal pointers touch no memory.
VOID *CopyBytes(VOID *destination, CONST VOID *source, UINTN length);

// 0 when the first `length` bytes are equal, else a[i] - b[i] (as unsigned
// bytes) for the first unequal pair, -255..255. Length 0 or equal pointers
// read nothing. Callers test only for zero.
INT32 CompareBytes(CONST VOID *a, CONST VOID *b, UINTN length);

// Stores `value` into `count` bytes from `destination` upward; returns
// `destination`. Argument order: destination, count, value. The stores are
// never dropped as dead ones (a wipe before release stays).
VOID *SetBytes(VOID *destination, UINTN count, UINT8 value);

#endif  // BASE_SERVICES_BYTEPRIMITIVES_H_
