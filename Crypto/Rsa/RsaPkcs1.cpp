// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/Rsa/RsaPkcs1.h"

#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/ModExp/ModExp.h"
#include "Crypto/Rsa/RsaModulusScreen.h"

// The DER DigestInfo prefixes of RFC 8017, section 9.2, note 1.
static CONST UINT8 kMd5DigestInfo[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                       0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
static CONST UINT8 kSha1DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                        0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
static CONST UINT8 kSha256DigestInfo[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x01, 0x05, 0x00, 0x04, 0x20};

typedef struct {
  INT32 digestLength;
  CONST UINT8 *prefix;
  INT32 prefixLength;
} DigestInfoForm;

static CONST DigestInfoForm kDigestInfoForms[] = {
    {16, kMd5DigestInfo, (INT32)sizeof(kMd5DigestInfo)},
    {20, kSha1DigestInfo, (INT32)sizeof(kSha1DigestInfo)},
    {32, kSha256DigestInfo, (INT32)sizeof(kSha256DigestInfo)},
};

// The DigestInfo form of the algorithm a digest length names, or null.
static CONST DigestInfoForm *FormForDigestLength(INT32 digestLength) {
  for (UINTN i = 0; i < sizeof(kDigestInfoForms) / sizeof(kDigestInfoForms[0]); ++i) {
    if (kDigestInfoForms[i].digestLength == digestLength) {
      return &kDigestInfoForms[i];
    }
  }
  return NULL;
}

CRYPT_STATUS RsaModulusSize(CONST RsaKeyContext *key, INT32 *length) {
  if (key == NULL || length == NULL || key->n == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  return BigNumToBytes(key->n, NULL, length);
}

CRYPT_STATUS RsaPublicOperation(CONST RsaKeyContext *key, CONST BigNum *s, BigNum **out,
                                BigNumPool *pool) {
  return BigNumExpMod(s, key->e, key->n, out, pool);
}

// Checks the type-1 block B[0..k) and finds its payload. On success
// *payloadStart is the index just after the 00 separator.
static CRYPT_STATUS ParseType1Block(CONST UINT8 *block, INT32 k, INT32 *payloadStart) {
  // Room for 00 01, eight FF and the separator; this also keeps every read
  // below inside the block.
  if (k < 11) {
    return RSA_E_BAD_PADDING;
  }
  if (block[0] != 0x00 || block[1] != 0x01) {
    return RSA_E_BAD_PADDING;
  }
  INT32 i = 2;
  while (i < k && block[i] != 0x00) {
    if (block[i] != 0xFF) {
      return RSA_E_BAD_PADDING;
    }
    ++i;
  }
  if (i == k || i < 10) {
    return RSA_E_BAD_PADDING;  // no separator, or fewer than eight FF bytes
  }
  *payloadStart = i + 1;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS RsaPublicDecrypt(CONST RsaKeyContext *key, CONST UINT8 *signature, UINT8 *output,
                              INT32 *payloadLength, BigNumPool *pool) {
  if (key == NULL) {
    return RSA_E_NO_CONTEXT;
  }
  if (output == NULL || signature == NULL || payloadLength == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  INT32 k = 0;
  CRYPT_STATUS status = RsaModulusSize(key, &k);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  if (k > RSA_MAX_MODULUS_BYTES) {
    return RSA_E_MODULUS_TOO_LARGE;
  }
  if (key->e == NULL) {
    return RSA_E_NO_PUBLIC_EXPONENT;
  }
  BigNum *s = NULL, *m = NULL;
  status = BigNumFromBytes(signature, k, &s, pool);
  // A modulus no real key has (zero, even, with a small prime factor, or
  // bytes that repeat: erased flash, a placeholder pattern) is refused
  // before any exponentiation: it factors at once, so anyone could sign
  // under it.
  if (status == CRYPT_SUCCESS && RsaModulusRefused(key->n->limbs, key->n->used)) {
    status = CRYPT_E_BAD_MODULUS;
  }
  // A signature must be a number below n (RFC 8017, RSAVP1): a value at or
  // above n is never the output of the private operation.
  if (status == CRYPT_SUCCESS && BigNumCompareMagnitude(s, key->n) >= 0) {
    status = RSA_E_SIGNATURE_OUT_OF_RANGE;
  }
  if (status == CRYPT_SUCCESS) status = RsaPublicOperation(key, s, &m, pool);
  INT32 blockLength = k;
  if (status == CRYPT_SUCCESS) status = BigNumToBytes(m, output, &blockLength);
  INT32 payloadStart = 0;
  if (status == CRYPT_SUCCESS) status = ParseType1Block(output, k, &payloadStart);
  if (status == CRYPT_SUCCESS) {
    INT32 length = k - payloadStart;
    for (INT32 j = 0; j < length; ++j) {
      output[j] = output[payloadStart + j];
    }
    *payloadLength = length;
  }
  BigNumReleaseIfHeld(&s, pool);
  BigNumReleaseIfHeld(&m, pool);
  return status;
}

// The payload must be the DigestInfo form or the bare digest, nothing more,
// nothing less.
static CRYPT_STATUS CheckPayload(CONST UINT8 *payload, INT32 payloadLength, CONST UINT8 *digest,
                                 CONST DigestInfoForm *form) {
  INT32 digestLength = form->digestLength;
  if (payloadLength == form->prefixLength + digestLength) {
    if (CompareBytes(payload, form->prefix, (UINTN)form->prefixLength) != 0) {
      return RSA_E_BAD_PADDING;
    }
    payload += form->prefixLength;
  } else if (payloadLength != digestLength) {
    return RSA_E_BAD_PADDING;
  }
  return CompareBytes(payload, digest, (UINTN)digestLength) == 0 ? CRYPT_SUCCESS
                                                                 : RSA_E_DIGEST_MISMATCH;
}

CRYPT_STATUS RsaCheckPkcs1SignatureInPool(CONST RsaKeyContext *key, CONST UINT8 *digest,
                                          INT32 digestLength, CONST UINT8 *signature,
                                          UINT32 signatureLength, BigNumPool *pool) {
  if (key == NULL || digest == NULL || signature == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  CONST DigestInfoForm *form = FormForDigestLength(digestLength);
  if (form == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  INT32 k = 0;
  CRYPT_STATUS status = RsaModulusSize(key, &k);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  // The signature is read as k bytes: a shorter one is refused before any
  // byte past its end could be read.
  if (signatureLength < (UINT32)k) {
    return CRYPT_E_INVALID_ARG;
  }
  // The decoded block: pool memory of its own; in the lean build, given a
  // pool, the limbs of a record from it, which the caller's next check
  // takes again.
  BigNum *blockRecord = NULL;
  UINT8 *block = NULL;
#if FIV_LEAN
  if (pool != NULL) {
    if (BigNumAcquireWithRoom(&blockRecord, (UINT32)k / 8 + 1, pool) == CRYPT_SUCCESS) {
      block = (UINT8 *)(VOID *)blockRecord->limbs;
    }
  } else
#endif
  {
    block = (UINT8 *)AllocateFromPool((UINTN)k + 1);
  }
  if (block == NULL) {
    return CRYPT_E_OUT_OF_MEMORY;
  }
  INT32 payloadLength = 0;
  status = RsaPublicDecrypt(key, signature, block, &payloadLength, pool);
  if (status == CRYPT_SUCCESS) {
    status = CheckPayload(block, payloadLength, digest, form);
  }
  if (blockRecord != NULL) {
    BigNumRelease(&blockRecord, pool);
  } else {
    ReleaseBuffer(block);
  }
  return status;
}

CRYPT_STATUS RsaCheckPkcs1Signature(CONST RsaKeyContext *key, CONST UINT8 *digest,
                                    INT32 digestLength, CONST UINT8 *signature,
                                    UINT32 signatureLength) {
  return RsaCheckPkcs1SignatureInPool(key, digest, digestLength, signature, signatureLength, NULL);
}

BOOLEAN RsaVerifyPkcs1Signature(CONST RsaKeyContext *key, CONST UINT8 *digest, INT32 digestLength,
                                CONST UINT8 *signature, UINT32 signatureLength) {
  return RsaCheckPkcs1Signature(key, digest, digestLength, signature, signatureLength) ==
         CRYPT_SUCCESS;
}
