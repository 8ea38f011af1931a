// SPDX-License-Identifier: BSD-2-Clause-Patent
// The Montgomery data of one odd modulus, and the general modular inverse.
#ifndef CRYPTO_MODEXP_MONTGOMERY_H_
#define CRYPTO_MODEXP_MONTGOMERY_H_

#include "Crypto/BigNum/BigNum.h"

// With n the limb count of the modulus m and R = b^n = 2^(64n). The numbers
// belong to the context; its fields do not change between init and clear.
typedef struct {
  UINT64 wordInverse;    // -m0^-1 mod 2^64, m0 the lowest limb of m
  BigNum *radix;         // R itself (n + 1 limbs), not reduced
  BigNum *radixInverse;  // R^-1 mod m, in [0, m)
  BigNum *modulus;       // the context's own copy of m
} MontgomeryContext;

// -m0^-1 mod 2^64 by Newton iteration from an inverse modulo 16: eight 64-bit
// multiplications, no division. Reads only the lowest limb, which must be
// odd.
UINT64 MontgomeryWordInverse(CONST BigNum *modulus);

// *result := x >= 0 with a * x = gcd(a, m) (mod m), below m whenever m > 1:
// a^-1 mod m for coprime a and m > 1. No gcd test is made. A null argument
// gives CRYPT_E_INVALID_ARG with the slot untouched; otherwise the slot is
// nulled first and written on success.
CRYPT_STATUS BigNumInvMod(CONST BigNum *a, CONST BigNum *m, BigNum **result, BigNumPool *pool);

// Fills a context in the caller's storage. A zero or even modulus is refused
// with CRYPT_E_BAD_MODULUS (its word inverse and R^-1 would be
// meaningless). On any failure the number fields are null.
CRYPT_STATUS MontgomeryContextInit(MontgomeryContext *context, CONST BigNum *modulus,
                                   BigNumPool *pool);

// A context in one block from AllocateFromPool, stored in *slot on success;
// on failure the slot is not written and nothing stays allocated.
CRYPT_STATUS MontgomeryContextCreate(MontgomeryContext **slot, CONST BigNum *modulus,
                                     BigNumPool *pool);

// Releases radix, radixInverse and modulus (in that order, null ones passed
// over) and nulls them.
void MontgomeryContextClear(MontgomeryContext *context, BigNumPool *pool);

// Clears and releases *slot and nulls it; a null slot or *slot does nothing.
// Always CRYPT_SUCCESS.
CRYPT_STATUS MontgomeryContextDestroy(MontgomeryContext **slot, BigNumPool *pool);

// ---- Montgomery arithmetic (n = limbs of the context's modulus) ----

// *slot := a work record with room for 2n + 1 limbs, shared by every
// Montgomery product of one exponentiation. The slot is nulled first and
// stays null on failure.
CRYPT_STATUS MontgomeryScratchCreate(BigNum **slot, CONST MontgomeryContext *context,
                                     BigNumPool *pool);

// a := a * b * R^-1 mod m for 0 <= a, b < m (a and b distinct records),
// reduced word by word (REDC) in the scratch's limbs. Signs are neither read
// nor changed.
CRYPT_STATUS MontgomeryMul(CONST MontgomeryContext *context, BigNum *a, CONST BigNum *b,
                           BigNum *scratch);
// a := a^2 * R^-1 mod m, the product formed by the square path.
CRYPT_STATUS MontgomerySqr(CONST MontgomeryContext *context, BigNum *a, BigNum *scratch);

// The window size for an exponent of `bits` bits: 6 from 672 bits, 5 from
// 240, 4 from 80, 3 from 24, else 2.
UINT32 MontgomeryWindowSize(UINT32 bits);

// *result := base^exponent mod m (the context's modulus), left-to-right
// sliding windows over a table of the odd powers base^1 .. base^(2^w - 1) in
// Montgomery form. The result slot is written only by the last step.
CRYPT_STATUS MontgomeryExpWindow(CONST MontgomeryContext *context, CONST BigNum *base,
                                 CONST BigNum *exponent, BigNum **result, BigNumPool *pool);

#endif  // CRYPTO_MODEXP_MONTGOMERY_H_
