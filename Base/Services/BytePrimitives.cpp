#include "Base/Services/BytePrimitives.h"

// Word access through a may_alias type: the copy reads and writes 32-bit
// words at any byte alignment without breaking strict aliasing.
typedef UINT32 PEIM_UNALIGNED_ALIAS UnalignedWord;

static void CopyForward(UINT8 *destination, CONST UINT8 *source, UINTN length) {
  UINTN words = length / 4;
  for (UINTN i = 0; i < words; ++i) {
    ((UnalignedWord *)destination)[i] = ((CONST UnalignedWord *)source)[i];
  }
  for (UINTN i = words * 4; i < length; ++i) {
    destination[i] = source[i];
  }
}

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
    CopyForward((UINT8 *)destination, (CONST UINT8 *)source, length);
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
  UINT8 *bytes = (UINT8 *)destination;
  for (UINTN i = 0; i < count; ++i) {
    bytes[i] = value;
  }
  return destination;
}
