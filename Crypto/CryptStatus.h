// SPDX-License-Identifier: BSD-2-Clause-Patent
// Internal statuses of the crypto layers: 0 for success, one negative code
// per cause, so that a caller (or a test) can tell which check fired.
#ifndef CRYPTO_CRYPTSTATUS_H_
#define CRYPTO_CRYPTSTATUS_H_

#include "Base/PiBase.h"

typedef INT32 CRYPT_STATUS;

#define CRYPT_SUCCESS ((CRYPT_STATUS)0)
#define CRYPT_E_INVALID_ARG ((CRYPT_STATUS)-6001)       // a required pointer is null
#define CRYPT_E_DIVIDE_BY_ZERO ((CRYPT_STATUS)-6002)    // zero divisor
#define CRYPT_E_TOO_LARGE ((CRYPT_STATUS)-6003)         // > 8192 limbs, or negative length
#define CRYPT_E_BAD_MODULUS ((CRYPT_STATUS)-6004)       // zero, even, or with a small prime factor
#define CRYPT_E_BUFFER_TOO_SMALL ((CRYPT_STATUS)-6007)  // export buffer shorter than the value
#define CRYPT_E_OUT_OF_MEMORY ((CRYPT_STATUS)-6101)     // AllocateFromPool returned null

#define RSA_E_DIGEST_MISMATCH ((CRYPT_STATUS)-7700)         // payload is not the expected digest
#define RSA_E_NO_CONTEXT ((CRYPT_STATUS)-7701)              // no key record given
#define RSA_E_BAD_PADDING ((CRYPT_STATUS)-7702)             // malformed PKCS#1 v1.5 type-1 block
#define RSA_E_SIGNATURE_OUT_OF_RANGE ((CRYPT_STATUS)-7703)  // signature value not below n
#define RSA_E_NO_PUBLIC_EXPONENT ((CRYPT_STATUS)-7706)      // key record has no e
#define RSA_E_MODULUS_TOO_LARGE ((CRYPT_STATUS)-7707)       // modulus longer than 512 bytes

#endif  // CRYPTO_CRYPTSTATUS_H_
