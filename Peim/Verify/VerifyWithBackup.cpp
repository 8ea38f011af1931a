// SPDX-License-Identifier: BSD-2-Clause-Patent
// One call as the service's steps are written: the image region copied to
// fresh pages, its excluded volume filled with 0xFF, hashed, and copied back
// on every path. The key is read into the call's memory before any of that
// (ReadSigningKey): blanking must not change what the key search finds.
#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Verify/StatusReports.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

// Copies the image region into the backup, then fills the excluded volume
// with 0xFF, so that it takes no part in the digest (an image without one
// is hashed unchanged). The volume is located before the copy, while the
// backup pages are still free to serve as the scan's working memory: the
// scan only reads the region, so the copy and the fill see the same bytes
// as if the copy had come first.
static void BackUpAndBlank(UINT8 *image, UINTN imageLength, VOID *backup, UINTN backupSize) {
  ExcludedVolumeExtent excluded;
  EFI_STATUS located = LocateExcludedVolume(image, imageLength, backup, backupSize, &excluded);
  CopyBytes(backup, image, imageLength);
  if (located == EFI_SUCCESS) {
    SetBytes(image + excluded.Offset, excluded.Length, 0xFF);
  }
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

EFI_STATUS EFIAPI VerifyWithBackup(VOID *buffer, UINTN size) {
  UINTN imageOffset = 0, imageLength = 0, signatureOffset = 0, signatureLength = 0;
  EFI_STATUS status = ResolveSignedImageLayout(buffer, size, &imageOffset, &imageLength,
                                               &signatureOffset, &signatureLength);
  if (status != EFI_SUCCESS) {
    ReportRefused(RefusalStage::kLayout, status);
    return status;
  }
  UINT8 *image = (UINT8 *)buffer + imageOffset;
  CONST UINT8 *signature = (CONST UINT8 *)buffer + signatureOffset;

  SigningKey key;
  RefusalStage stage;
  status = ReadSigningKey(&key, &stage, TRUE);
  if (status != EFI_SUCCESS) {
    ReportRefused(stage, status);
    return status;
  }
  // Without a backup the region could not be restored after blanking: the
  // image is left untouched and not verified.
  UINTN backupPages = imageLength / EFI_PAGE_SIZE + 1;
  VOID *backup = AllocateDataPages(backupPages);
  if (backup == NULL) {
    ReportRefused(RefusalStage::kBackupPages, EFI_SECURITY_VIOLATION);
    return EFI_SECURITY_VIOLATION;
  }
  BackUpAndBlank(image, imageLength, backup, backupPages * EFI_PAGE_SIZE);
  HashedRegion region = {image, imageLength, 0, 0};  // blanked where it lies
  status = CheckDigests(&region, signature, signatureLength, &key);
  CopyBytes(image, backup, imageLength);
  ReturnBackupPages(backup, backupPages);
  if (status != EFI_SUCCESS) {
    ReportRefused(RefusalStage::kSignature, status);
  }
  return status;
}
