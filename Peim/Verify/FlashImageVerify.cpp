#include "Peim/Verify/FlashImageVerify.h"

#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"
#include "Crypto/Rsa/RsaPkcs1.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

// Set by the build from one cache variable (three bytes, big-endian).
#ifndef FIV_RSA_PUBLIC_EXPONENT_BYTES
#define FIV_RSA_PUBLIC_EXPONENT_BYTES 0x01, 0x00, 0x01
#endif

constinit CONST UINT8 mRsaPublicExponent[3] = {FIV_RSA_PUBLIC_EXPONENT_BYTES};

constinit CONST FLASH_IMAGE_VERIFY_PPI mFlashImageVerifyPpi = {VerifyFlashImage};

constinit CONST EFI_PEI_PPI_DESCRIPTOR mFlashImageVerifyPpiList = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    (EFI_GUID *)&gFlashImageVerifyPpiGuid, (VOID *)&mFlashImageVerifyPpi};

extern "C" EFI_STATUS EFIAPI PeimEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                      CONST EFI_PEI_SERVICES **PeiServices) {
  (void)PeiServices;
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  EFI_STATUS status = (*services)->RegisterForShadow(FileHandle);
  if (!EfiIsError(status)) {
    return EFI_SUCCESS;  // running from flash: the foundation calls us again from memory
  }
  return InstallVerifyPpi();
}

EFI_STATUS InstallVerifyPpi(void) {
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  return (*services)->InstallPpi(services, &mFlashImageVerifyPpiList);
}

// The one-shot digest of both hash services, over one digest's wrapper
// layer: the output zeroed first, a context of the wrapper's size from the
// pool, then Init, one Update and Final.
template <UINTN digestSize, UINTN (*contextSize)(void), BOOLEAN (*init)(VOID *),
          BOOLEAN (*update)(VOID *, CONST VOID *, UINTN), BOOLEAN (*finalize)(VOID *, UINT8 *)>
static EFI_STATUS HashBuffer(CONST VOID *data, UINTN length, UINT8 *digest) {
  SetBytes(digest, digestSize, 0);
  VOID *context = AllocateFromPool(contextSize());
  if (context == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!init(context) || !update(context, data, length)) {
    return EFI_SECURITY_VIOLATION;
  }
  return finalize(context, digest) ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

EFI_STATUS Sha256HashBuffer(CONST VOID *Data, UINTN Length, UINT8 *Digest) {
  return HashBuffer<SHA256_DIGEST_SIZE, Sha256CtxSize, Sha256CtxInit, Sha256CtxUpdate,
                    Sha256CtxFinal>(Data, Length, Digest);
}

EFI_STATUS Sha1HashBuffer(CONST VOID *Data, UINTN Length, UINT8 *Digest) {
  return HashBuffer<SHA1_DIGEST_SIZE, Sha1CtxSize, Sha1CtxInit, Sha1CtxUpdate, Sha1CtxFinal>(
      Data, Length, Digest);
}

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
      RsaVerifyPkcs1Signature(key, Digest, (INT32)DigestLength, Signature, (UINT32)SignatureLength)) {
    result = EFI_SUCCESS;
  }
  RsaKeyFree(key);
  return result;
}

// Copies the image region into the backup, then fills the excluded volume
// with 0xFF, so that it takes no part in the digest (an image without one
// is hashed unchanged). The volume is located before the copy, while the
// backup pages are still free to serve as the scan's working memory: the
// scan only reads the region, so the copy and the fill see the same bytes
// as if the copy had come first.
static void BackUpAndBlank(UINT8 *image, UINTN imageLength, VOID *backup, UINTN backupSize) {
  EXCLUDED_VOLUME excluded;
  EFI_STATUS located = LocateExcludedVolume(image, imageLength, backup, backupSize, &excluded);
  CopyBytes(backup, image, imageLength);
  if (located == EFI_SUCCESS) {
    SetBytes(image + excluded.Offset, excluded.Length, 0xFF);
  }
}

// Steps 5 to 8 of one call: SHA-256 first, SHA-1 second, over the same
// (blanked) region. A failing digest counts as a failed attempt.
static EFI_STATUS CheckDigests(CONST UINT8 *image, UINTN imageLength, CONST UINT8 *signature,
                               UINTN signatureLength, CONST UINT8 *key, UINTN keyLength) {
  UINT8 sha256[SHA256_DIGEST_SIZE];
  UINT8 sha1[SHA1_DIGEST_SIZE];
  if (Sha256HashBuffer(image, imageLength, sha256) == EFI_SUCCESS &&
      VerifyRsaSignature(key, keyLength, signature, signatureLength, sha256, sizeof(sha256)) ==
          EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  if (Sha1HashBuffer(image, imageLength, sha1) != EFI_SUCCESS) {
    return EFI_SECURITY_VIOLATION;
  }
  return VerifyRsaSignature(key, keyLength, signature, signatureLength, sha1, sizeof(sha1));
}

// PEI memory is never given back by default: each call takes fresh pages
// for its backup. A platform that verifies often, or large images, can
// build the module to return them after the restore (where the PEI core
// offers FreePages); the restore has already read every byte it needs.
#ifndef FIV_RETURN_BACKUP_PAGES
#define FIV_RETURN_BACKUP_PAGES 0
#endif

static void ReturnBackupPages(VOID *backup, UINTN pages) {
#if FIV_RETURN_BACKUP_PAGES
  (void)FreeDataPages(backup, pages);  // without the service they stay taken
#else
  (void)backup;
  (void)pages;
#endif
}

EFI_STATUS EFIAPI VerifyFlashImage(VOID *Buffer, UINTN Size) {
  UINTN imageOffset = 0, imageLength = 0, signatureOffset = 0, signatureLength = 0;
  EFI_STATUS status = ResolveSignedImageLayout(Buffer, Size, &imageOffset, &imageLength,
                                               &signatureOffset, &signatureLength);
  if (status != EFI_SUCCESS) {
    return status;
  }
  UINT8 *image = (UINT8 *)Buffer + imageOffset;
  CONST UINT8 *signature = (CONST UINT8 *)Buffer + signatureOffset;

  // Without a backup the region could not be restored after blanking: the
  // image is left untouched and not verified.
  UINTN backupPages = imageLength / EFI_PAGE_SIZE + 1;
  VOID *backup = AllocateDataPages(backupPages);
  if (backup == NULL) {
    return EFI_SECURITY_VIOLATION;
  }
  BackUpAndBlank(image, imageLength, backup, backupPages * EFI_PAGE_SIZE);

  CONST UINT8 *key = NULL;
  UINTN keyLength = 0;
  EFI_STATUS result = FindSigningKeyFile(&key, &keyLength);
  if (result == EFI_SUCCESS) {
    result = CheckDigests(image, imageLength, signature, signatureLength, key, keyLength);
  }

  CopyBytes(image, backup, imageLength);
  ReturnBackupPages(backup, backupPages);
  return result;
}
