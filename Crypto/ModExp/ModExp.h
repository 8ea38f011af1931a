// SPDX-License-Identifier: BSD-2-Clause-Patent
// Modular exponentiation: the entry that the rest of the system calls, and
// the right-to-left binary method with Barrett reduction behind it.
//
// All operations return CRYPT_SUCCESS or the first failing step's status,
// take an optional BigNumPool last, and release every temporary on every
// path. With k the limb count of the modulus m and b = 2^64, Barrett
// reduction is exact for values below b^(2k).
#ifndef CRYPTO_MODEXP_MODEXP_H_
#define CRYPTO_MODEXP_MODEXP_H_

#include "Crypto/BigNum/BigNum.h"

// *result := base^exponent mod modulus as a new record the caller owns.
// Checks, in order: a null argument (CRYPT_E_INVALID_ARG); a zero modulus
// (CRYPT_E_BAD_MODULUS); a zero base (result 0, so 0^0 = 0); a zero exponent
// (result 1, whatever the modulus). The exponent is read through the bits of
// its magnitude. A base of any size is accepted: one longer than the
// modulus is reduced first. On failure no record is delivered: the slot
// holds what it held before, or null.
CRYPT_STATUS BigNumExpMod(CONST BigNum *base, CONST BigNum *exponent, CONST BigNum *modulus,
                          BigNum **result, BigNumPool *pool);

// The binary method, least significant bit first: one modular square per
// bit below the top one and one modular product per set bit. Expects the
// entry's checks to have passed (non-zero modulus, base and exponent).
CRYPT_STATUS BigNumExpModBarrett(CONST BigNum *base, CONST BigNum *exponent, CONST BigNum *modulus,
                                 BigNum **result, BigNumPool *pool);

// r := (a * b) mod m, a square when a and b are one record; r is an existing
// record distinct from a and b. a * b must lie below b^(2k).
CRYPT_STATUS BigNumMulModBarrett(BigNum *r, CONST BigNum *a, CONST BigNum *b, CONST BigNum *modulus,
                                 CONST BigNum *mu, BigNumPool *pool);

// r := x mod m for 0 <= x < b^(2k); r is an existing record distinct from x.
CRYPT_STATUS BigNumBarrettReduce(BigNum *r, CONST BigNum *x, CONST BigNum *modulus,
                                 CONST BigNum *mu, BigNumPool *pool);

// *mu := floor(b^(2k) / m), a new record.
CRYPT_STATUS BigNumBarrettSetup(BigNum **mu, CONST BigNum *modulus, BigNumPool *pool);

// ---- The Montgomery path: odd moduli with exponents of two or more limbs ----
// Present when the module is built with FIV_MONTGOMERY (the default).

// base^exponent mod modulus by the sliding-window method in Montgomery form.
// An even modulus gives CRYPT_E_BAD_MODULUS before anything is allocated.
CRYPT_STATUS BigNumExpModMontgomery(CONST BigNum *base, CONST BigNum *exponent,
                                    CONST BigNum *modulus, BigNum **result, BigNumPool *pool);

// *result := x mod m (BigNumDivMod, quotient discarded) carrying x's sign
// flag. A null slot gives CRYPT_E_INVALID_ARG; otherwise the slot is nulled
// first and holds the record only on success.
CRYPT_STATUS BigNumModKeepSign(CONST BigNum *x, CONST BigNum *m, BigNum **result, BigNumPool *pool);

// *result := a new record holding a * b (BigNumMul: signed, a square when a
// and b are one record). The record stays in the slot even when the product
// fails; the caller releases it. A null slot gives CRYPT_E_INVALID_ARG.
CRYPT_STATUS BigNumMulNew(CONST BigNum *a, CONST BigNum *b, BigNum **result, BigNumPool *pool);

#endif  // CRYPTO_MODEXP_MODEXP_H_
