// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the compiler calls on its own in freestanding code: memcpy and
// memset for structure copies and zeroing (the IA32 image's 64-bit division
// helpers are in DivisionHelpersIa32.cpp).
#include "Base/PiBase.h"

extern "C" {

// Both built without -ffreestanding's help could be recognised as memset or
// memcpy loops and compiled into calls to themselves: no_builtin forbids it.
__attribute__((no_builtin("memset"))) void *memset(void *destination, int value, size_t count) {
  volatile UINT8 *bytes = (volatile UINT8 *)destination;
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = (UINT8)value;
  }
  return destination;
}

__attribute__((no_builtin("memcpy"))) void *memcpy(void *destination, const void *source,
                                                   size_t count) {
  volatile UINT8 *to = (volatile UINT8 *)destination;
  const UINT8 *from = (const UINT8 *)source;
  for (size_t i = 0; i < count; ++i) {
    to[i] = from[i];
  }
  return destination;
}

}  // extern "C"
