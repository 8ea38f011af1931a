// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/FillBytes.h"

void FillBytes(VOID *p, UINT8 value, INT32 count) {
  // Through a volatile pointer: the fill also wipes secrets from buffers
  // about to be released, which the compiler must not drop as dead stores.
  volatile UINT8 *bytes = (volatile UINT8 *)p;
  UINT32 n = (UINT32)count;
  for (UINT32 i = 0; i < n; ++i) {
    bytes[i] = value;
  }
}

CRYPT_STATUS FillBytesChecked(VOID *p, UINT8 value, INT32 count) {
  if (p == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  FillBytes(p, value, count);
  return CRYPT_SUCCESS;
}
