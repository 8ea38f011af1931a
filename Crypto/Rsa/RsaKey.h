// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RSA key record: slots for the eight components of a PKCS#1
// RSAPrivateKey as numbers, and Montgomery data for the two primes. The
// system loads only the modulus and the public exponent; the signature
// check reads only those.
#ifndef CRYPTO_RSA_RSAKEY_H_
#define CRYPTO_RSA_RSAKEY_H_

#include "Crypto/BigNum/BigNum.h"
#include "Crypto/ModExp/Montgomery.h"

// Every field starts null; the record owns what they point to.
typedef struct {
  BigNum *e;                 // public exponent
  BigNum *n;                 // modulus
  BigNum *p;                 // first prime
  BigNum *q;                 // second prime
  BigNum *dP;                // d mod (p - 1)
  BigNum *dQ;                // d mod (q - 1)
  BigNum *qInv;              // q^-1 mod p
  BigNum *d;                 // private exponent
  MontgomeryContext *montP;  // built when p is set
  MontgomeryContext *montQ;  // built when q is set
} RsaKeyContext;

// Component tags, in PKCS#1 RSAPrivateKey order (not record order).
enum RsaKeyComponent : UINT32 {
  RSA_COMPONENT_N = 0,
  RSA_COMPONENT_E = 1,
  RSA_COMPONENT_D = 2,
  RSA_COMPONENT_P = 3,
  RSA_COMPONENT_Q = 4,
  RSA_COMPONENT_DP = 5,
  RSA_COMPONENT_DQ = 6,
  RSA_COMPONENT_QINV = 7,
};

// ---- Status layer ----

// *out := a new record with every field null; written only on success.
CRYPT_STATUS RsaKeyContextCreate(RsaKeyContext **out);
// Releases every component (wiped when no pool is given) and both
// Montgomery contexts; the fields become null.
void RsaKeyContextClear(RsaKeyContext *key, BigNumPool *pool);
// Clears and releases *slot, then nulls it. A null slot or record gives
// CRYPT_E_INVALID_ARG and releases nothing.
CRYPT_STATUS RsaKeyContextDestroy(RsaKeyContext **slot, BigNumPool *pool);

// ---- Caller-facing layer (no pool) ----

// A new record, or null.
RsaKeyContext *RsaKeyAlloc(void);
// Stores the component `tag` from `length` big-endian bytes (leading zeros
// allowed; length 0 stores zero without reading). The previous value is
// released first, so it is gone even when the import fails. Tags 3 and 4
// also rebuild the prime's Montgomery context. FALSE for a null record, a
// tag above 7, a failed import (negative length, more than 65,535 bytes,
// memory) or a failed Montgomery set-up.
BOOLEAN RsaKeySetComponent(RsaKeyContext *key, UINT32 tag, CONST UINT8 *bytes, INT32 length);
// Destroys the record (null does nothing); the caller's pointer is not
// nulled.
void RsaKeyFree(RsaKeyContext *key);

#endif  // CRYPTO_RSA_RSAKEY_H_
