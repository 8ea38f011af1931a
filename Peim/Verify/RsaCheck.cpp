// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RSA step of the verify service: one check with a fresh key record,
// and the two attempts (SHA-256, then SHA-1) of one call.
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

EFI_STATUS VerifyRsaSignature(CONST UINT8 *Modulus, UINTN ModulusLength, CONST UINT8 *Signature,
                              UINTN SignatureLength, CONST UINT8 *Digest, UINTN DigestLength) {
  // Lengths beyond the 32-bit arguments of the RSA layer can never verify.
  if (ModulusLength > 0x7FFFFFFF || SignatureLength > 0xFFFFFFFFu || DigestLength > 64) {
    return EFI_SECURITY_VIOLATION;
  }
  RsaKeyContext *key = RsaKeyAlloc();
  if (key == NULL) {
    return EFI_SECURITY_VIOLATION;
  }
  EFI_STATUS result = EFI_SECURITY_VIOLATION;
  if (RsaKeySetComponent(key, RSA_COMPONENT_N, Modulus, (INT32)ModulusLength) &&
      RsaKeySetComponent(key, RSA_COMPONENT_E, mRsaPublicExponent, sizeof(mRsaPublicExponent)) &&
      RsaVerifyPkcs1Signature(key, Digest, (INT32)DigestLength, Signature,
                              (UINT32)SignatureLength)) {
    result = EFI_SUCCESS;
  }
  RsaKeyFree(key);
  return result;
}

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
