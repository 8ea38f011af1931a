// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Base/Services/BytePrimitives.h"

#include "Base/Processor/StringMoves.h"

// Every source byte is read before the (higher) destination overwrites it.
static void CopyBackward(UINT8 *destination, CONST UINT8 *source, UINTN length) {
  for (UINTN i = length; i > 0; --i) {
    destination[i - 1] = source[i - 1];
  }
}

VOID *CopyBytes(VOID *destination, CONST VOID *source, UINTN length) {
  if (length == 0 || destination == source) {
    return destination;
  }
  UINTN to = (UINTN)destination;
  UINTN from = (UINTN)source;
  // A forward copy is safe when the source lies above the destination, or
  // when the two regions do not overlap at all.
  if (from >= to || from + length - 1 < to) {
    StringMoveForward(destination, source, length);  // words ascending, then bytes
  } else {
    CopyBackward((UINT8 *)destination, (CONST UINT8 *)source, length);
  }
  return destination;
}

INT32 CompareBytes(CONST VOID *a, CONST VOID *b, UINTN length) {
  if (length == 0 || a == b) {
    return 0;
  }
  CONST UINT8 *left = (CONST UINT8 *)a;
  CONST UINT8 *right = (CONST UINT8 *)b;
  for (UINTN i = 0; i < length; ++i) {
    if (left[i] != right[i]) {
      return (INT32)left[i] - (INT32)right[i];
    }
  }
  return 0;
}

VOID *SetBytes(VOID *destination, UINTN count, UINT8 value) {
  StringStore(destination, count, value);
  return destination;
}
