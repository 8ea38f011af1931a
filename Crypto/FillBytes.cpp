// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/FillBytes.h"

#include "Base/Services/BytePrimitives.h"

// A word at a time (the string store): the fill also wipes every number
// record's limbs on release, and SetBytes's stores are never dropped as
// dead ones.
void FillBytes(VOID *p, UINT8 value, INT32 count) { SetBytes(p, (UINT32)count, value); }

CRYPT_STATUS FillBytesChecked(VOID *p, UINT8 value, INT32 count) {
  if (p == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  FillBytes(p, value, count);
  return CRYPT_SUCCESS;
}
