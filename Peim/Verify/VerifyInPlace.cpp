// SPDX-License-Identifier: BSD-2-Clause-Patent
// One call that never writes the caller's buffer and takes no backup pages
// (the FIV_HASH_IN_PLACE build): the excluded volume is located by the same
// scan, and the digests read the image region where it lies, fed 0xFF bytes
// over the volume's extent instead of the bytes there. Whatever the default
// build reads after blanking is read the same way here, so the verdict is
// the same for every buffer: the signature, where it lies inside the extent
// (possible in the marked layout), is read as 0xFF there too, and the key
// is read before anything else in both forms (ReadSigningKey).
#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Verify/StatusReports.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

// An absolute span of memory. A span may end at the top of the address
// space (flash mapped below 4 GiB), where Start + Length wraps to 0: only
// differences of starts are compared with lengths.
typedef struct {
  UINTN Start;
  UINTN Length;
} Span;

static BOOLEAN Overlap(Span a, Span b) {
  if (a.Length == 0 || b.Length == 0) {
    return FALSE;
  }
  return a.Start >= b.Start ? a.Start - b.Start < b.Length : b.Start - a.Start < a.Length;
}

// The signature as the default build reads it after blanking: its bytes
// inside the erased span as 0xFF.
static void ReadBlankedSignature(CONST UINT8 *signature, UINTN length, Span erased, UINT8 *copy) {
  for (UINTN i = 0; i < length; ++i) {
    UINTN at = (UINTN)signature + i;
    BOOLEAN inside = (at >= erased.Start && at - erased.Start < erased.Length);
    copy[i] = inside ? (UINT8)0xFF : signature[i];
  }
}

EFI_STATUS EFIAPI VerifyInPlace(VOID *buffer, UINTN size) {
  UINTN imageOffset = 0, imageLength = 0, signatureOffset = 0, signatureLength = 0;
  EFI_STATUS status = ResolveSignedImageLayout(buffer, size, &imageOffset, &imageLength,
                                               &signatureOffset, &signatureLength);
  if (status != EFI_SUCCESS) {
    ReportRefused(RefusalStage::kLayout, status);
    return status;
  }
  CONST UINT8 *image = (CONST UINT8 *)buffer + imageOffset;
  CONST UINT8 *signature = (CONST UINT8 *)buffer + signatureOffset;

  SigningKey key;
  RefusalStage stage;
  status = ReadSigningKey(&key, &stage, FALSE);
  if (status != EFI_SUCCESS) {
    ReportRefused(stage, status);
    return status;
  }
  // Pages are taken only for the sweep of a region whose chains cost more
  // than a few walks of it; an ordinary image takes none.
  ExcludedVolumeExtent excluded = {0, 0};
  if (LocateExcludedVolume(image, imageLength, NULL, 0, &excluded) != EFI_SUCCESS) {
    excluded.Length = 0;
  }
  Span erased = {(UINTN)image + excluded.Offset, excluded.Length};

  // A signature that reaches into the excluded volume (the marked layout
  // allows it) is checked as a copy read as blanked, in pool memory: 256
  // bytes on the stack would be the deepest frame of the call.
  Span signatureSpan = {(UINTN)signature, signatureLength};
  if (Overlap(signatureSpan, erased)) {
    UINT8 *blankedSignature = (UINT8 *)AllocateFromPool(signatureLength);
    if (blankedSignature == NULL) {
      ReportRefused(RefusalStage::kSignatureMemory, EFI_SECURITY_VIOLATION);
      return EFI_SECURITY_VIOLATION;
    }
    ReadBlankedSignature(signature, signatureLength, erased, blankedSignature);
    signature = blankedSignature;
  }
  HashedRegion region = {image, imageLength, excluded.Offset, excluded.Length};
  status = CheckDigests(&region, signature, signatureLength, &key);
  if (status != EFI_SUCCESS) {
    ReportRefused(RefusalStage::kSignature, status);
  }
  return status;
}
