// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RSA public operation and the PKCS#1 v1.5 signature check.
//
// The check is strict: the decoded block must be exactly
//
//   00 01 | FF ... FF (at least eight) | 00 | payload
//
// with the signature value below the modulus, and the payload exactly one of
//   DigestInfo(algorithm of the digest length) || digest, or
//   digest alone,
// so the padding fills the block. A lax parse (accepting a block that merely
// ends with the digest, or a lone 01 start) lets anyone choose the bytes in
// front of the digest and forge signatures for small public exponents
// without the private key.
#ifndef CRYPTO_RSA_RSAPKCS1_H_
#define CRYPTO_RSA_RSAPKCS1_H_

#include "Crypto/Rsa/RsaKey.h"

#define RSA_MAX_MODULUS_BYTES 512

// *length := the byte length of n (no leading zeros). CRYPT_E_INVALID_ARG
// for a null key or length, or a key without n.
CRYPT_STATUS RsaModulusSize(CONST RsaKeyContext *key, INT32 *length);

// *out := s^e mod n (BigNumExpMod's status; CRYPT_E_INVALID_ARG when e or n
// is missing, CRYPT_E_BAD_MODULUS when n is zero).
CRYPT_STATUS RsaPublicOperation(CONST RsaKeyContext *key, CONST BigNum *s, BigNum **out,
                                BigNumPool *pool);

// Reads exactly k bytes of `signature` (k = modulus length), raises them to
// e mod n, writes the block into output[0..k) and unpads it: on success the
// payload stands at the start of `output` and *payloadLength holds its size.
// `output` has room for k bytes. Statuses, in the order checked:
//   RSA_E_NO_CONTEXT              null key
//   CRYPT_E_INVALID_ARG           null output, signature or length; no n
//   RSA_E_MODULUS_TOO_LARGE       k above 512
//   RSA_E_NO_PUBLIC_EXPONENT      no e
//   CRYPT_E_BAD_MODULUS           n zero, even, with a small prime factor
//                                 or with repeating bytes
//                                 (RsaModulusScreen.h), before any
//                                 exponentiation
//   RSA_E_SIGNATURE_OUT_OF_RANGE  the signature's value is not below n
//   (exponentiation statuses)
//   RSA_E_BAD_PADDING             not 00 01, a padding byte other than FF,
//                                 fewer than eight FF, or no 00 separator
CRYPT_STATUS RsaPublicDecrypt(CONST RsaKeyContext *key, CONST UINT8 *signature, UINT8 *output,
                              INT32 *payloadLength, BigNumPool *pool);

// The whole check with its status: CRYPT_SUCCESS when the signature
// verifies against the digest. Beyond RsaPublicDecrypt's statuses:
//   CRYPT_E_INVALID_ARG      null key, digest or signature; a digest length
//                            other than 16, 20 or 32; a signature shorter
//                            than the modulus (never read past its end)
//   CRYPT_E_OUT_OF_MEMORY    no pool memory for the block
//   RSA_E_BAD_PADDING        a payload that is neither form above
//   RSA_E_DIGEST_MISMATCH    a well-formed payload naming another digest
// A signature longer than the modulus is read as its first k bytes.
CRYPT_STATUS RsaCheckPkcs1Signature(CONST RsaKeyContext *key, CONST UINT8 *digest,
                                    INT32 digestLength, CONST UINT8 *signature,
                                    UINT32 signatureLength);

// The same check with the exponentiation's records taken from and given
// back to `pool` (null: none, as above), for a caller that runs several
// checks and releases the pool's records when it is done (the lean build's
// verify call, BigNumPoolRelease).
CRYPT_STATUS RsaCheckPkcs1SignatureInPool(CONST RsaKeyContext *key, CONST UINT8 *digest,
                                          INT32 digestLength, CONST UINT8 *signature,
                                          UINT32 signatureLength, BigNumPool *pool);

// TRUE exactly when RsaCheckPkcs1Signature gives CRYPT_SUCCESS.
BOOLEAN RsaVerifyPkcs1Signature(CONST RsaKeyContext *key, CONST UINT8 *digest, INT32 digestLength,
                                CONST UINT8 *signature, UINT32 signatureLength);

#endif  // CRYPTO_RSA_RSAPKCS1_H_
