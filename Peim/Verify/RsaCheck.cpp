// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RSA step of the verify service: one check with a fresh key record,
// and the two attempts (SHA-256, then SHA-1) of one call (in the lean
// build, on one key record and one pool of number records).
#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"
#include "Crypto/Rsa/RsaPkcs1.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Peim/Verify/VerifySteps.h"

// Set by the build from one cache variable (three bytes, big-endian).
#ifndef FIV_RSA_PUBLIC_EXPONENT_BYTES
#define FIV_RSA_PUBLIC_EXPONENT_BYTES 0x01, 0x00, 0x01
#endif

constinit CONST UINT8 mRsaPublicExponent[3] = {FIV_RSA_PUBLIC_EXPONENT_BYTES};

// A key record of `modulus` (below 2^31 bytes) and the built-in exponent,
// or NULL when either cannot be set (no memory, or no number).
static RsaKeyContext *PlatformKeyRecord(CONST UINT8 *modulus, UINTN modulusLength) {
  RsaKeyContext *key = RsaKeyAlloc();
  if (key != NULL &&
      !(RsaKeySetComponent(key, RSA_COMPONENT_N, modulus, (INT32)modulusLength) &&
        RsaKeySetComponent(key, RSA_COMPONENT_E, mRsaPublicExponent, sizeof(mRsaPublicExponent)))) {
    RsaKeyFree(key);
    key = NULL;
  }
  return key;
}

EFI_STATUS VerifyRsaSignature(CONST UINT8 *Modulus, UINTN ModulusLength, CONST UINT8 *Signature,
                              UINTN SignatureLength, CONST UINT8 *Digest, UINTN DigestLength) {
  // Lengths beyond the 32-bit arguments of the RSA layer can never verify.
  if (ModulusLength > 0x7FFFFFFF || SignatureLength > 0xFFFFFFFFu || DigestLength > 64) {
    return EFI_SECURITY_VIOLATION;
  }
  RsaKeyContext *key = PlatformKeyRecord(Modulus, ModulusLength);
  if (key == NULL) {
    return EFI_SECURITY_VIOLATION;
  }
  EFI_STATUS result =
      RsaVerifyPkcs1Signature(key, Digest, (INT32)DigestLength, Signature, (UINT32)SignatureLength)
          ? EFI_SUCCESS
          : EFI_SECURITY_VIOLATION;
  RsaKeyFree(key);
  return result;
}

#if FIV_LEAN

// The lean build's two attempts share one key record and one pool of number
// records: the SHA-1 attempt reuses the records (and the limb arrays) of
// the SHA-256 one, and the exponentiation its own from one product to the
// next. The pool's records are wiped and released when the call ends.
EFI_STATUS CheckDigests(CONST HashedRegion *region, CONST UINT8 *signature, UINTN signatureLength,
                        CONST SigningKey *key) {
  if (key->Length > 0x7FFFFFFF || signatureLength > 0xFFFFFFFFu) {
    return EFI_SECURITY_VIOLATION;
  }
  RsaKeyContext *rsa = PlatformKeyRecord(key->Modulus, key->Length);
  if (rsa == NULL) {
    return EFI_SECURITY_VIOLATION;
  }
  UINT8 sha256[SHA256_DIGEST_SIZE];
  UINT8 sha1[SHA1_DIGEST_SIZE];
  BigNumPool pool = NULL;
  EFI_STATUS result = EFI_SECURITY_VIOLATION;
  if ((Sha256HashRegion(region, sha256) == EFI_SUCCESS &&
       RsaCheckPkcs1SignatureInPool(rsa, sha256, sizeof(sha256), signature, (UINT32)signatureLength,
                                    &pool) == CRYPT_SUCCESS) ||
      (Sha1HashRegion(region, sha1) == EFI_SUCCESS &&
       RsaCheckPkcs1SignatureInPool(rsa, sha1, sizeof(sha1), signature, (UINT32)signatureLength,
                                    &pool) == CRYPT_SUCCESS)) {
    result = EFI_SUCCESS;
  }
  BigNumPoolRelease(&pool);
  RsaKeyFree(rsa);
  return result;
}

#else

EFI_STATUS CheckDigests(CONST HashedRegion *region, CONST UINT8 *signature, UINTN signatureLength,
                        CONST SigningKey *key) {
  UINT8 sha256[SHA256_DIGEST_SIZE];
  UINT8 sha1[SHA1_DIGEST_SIZE];
  if (Sha256HashRegion(region, sha256) == EFI_SUCCESS &&
      VerifyRsaSignature(key->Modulus, key->Length, signature, signatureLength, sha256,
                         sizeof(sha256)) == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  if (Sha1HashRegion(region, sha1) != EFI_SUCCESS) {
    return EFI_SECURITY_VIOLATION;
  }
  return VerifyRsaSignature(key->Modulus, key->Length, signature, signatureLength, sha1,
                            sizeof(sha1));
}

#endif
