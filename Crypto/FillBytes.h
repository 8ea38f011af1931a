// SPDX-License-Identifier: BSD-2-Clause-Patent
// Byte fills of the crypto layers.
#ifndef CRYPTO_FILLBYTES_H_
#define CRYPTO_FILLBYTES_H_

#include "Crypto/CryptStatus.h"

// Fills `count` bytes at `p` with `value`. NULL `p` gives CRYPT_E_INVALID_ARG
// and writes nothing; a count of 0 writes nothing.
CRYPT_STATUS FillBytesChecked(VOID *p, UINT8 value, INT32 count);

// The same without the null check and without a result; the count is taken
// as unsigned.
void FillBytes(VOID *p, UINT8 value, INT32 count);

#endif  // CRYPTO_FILLBYTES_H_
