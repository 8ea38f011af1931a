// SPDX-License-Identifier: BSD-2-Clause-Patent
// Locating and blanking the excluded volume: the rule's walk for ordinary
// images, the sweep once the walk has read more headers than a few passes
// over the region would.
#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Peim/Volume/ExcludedVolumeScan.h"

// The walk may read one file header per 8 bytes of the region before the
// sweep takes over. An ordinary image's volumes hold far fewer headers, and
// volumes whose chains join one another cost a few reads each; only chains
// that overlap without joining spend the budget. The constant covers small
// regions with many tiny files.
static UINT64 DefaultWalkBudget(UINTN length) { return 4096 + (UINT64)length / 8; }

UINTN ExcludedVolumeScratchSize(UINTN length) { return ExcludedVolumeSweepScratchSize(length); }

// Working memory for the sweep: the caller's, or fresh pages, or none.
static VOID *SweepScratch(UINTN length, VOID *scratch, UINTN scratchSize) {
  UINTN needed = ExcludedVolumeSweepScratchSize(length);
  if (needed == 0) {
    return NULL;
  }
  if (scratch != NULL && scratchSize >= needed) {
    return scratch;
  }
  return AllocateDataPages(needed / EFI_PAGE_SIZE + 1);
}

EFI_STATUS LocateExcludedVolumeWithBudget(CONST VOID *region, UINTN length, VOID *scratch,
                                          UINTN scratchSize, UINT64 budget,
                                          ExcludedVolumeExtent *volume) {
  if (region == NULL || volume == NULL) {
    return EFI_NOT_FOUND;
  }
  CONST UINT8 *bytes = (CONST UINT8 *)region;
  EFI_STATUS status = WalkExcludedVolumeCandidates(bytes, length, &budget, volume);
  if (status != EFI_ABORTED) {
    return status;
  }
  // The walk has read more headers than an ordinary image holds: decide the
  // region in one sweep instead. Without working memory the walk goes on
  // to the end, which gives the same answer, only slowly.
  VOID *sweepScratch = SweepScratch(length, scratch, scratchSize);
  if (sweepScratch != NULL) {
    return SweepExcludedVolumeCandidates(bytes, length, sweepScratch, volume);
  }
  UINT64 unlimited = ~(UINT64)0;
  return WalkExcludedVolumeCandidates(bytes, length, &unlimited, volume);
}

EFI_STATUS LocateExcludedVolume(CONST VOID *region, UINTN length, VOID *scratch, UINTN scratchSize,
                                ExcludedVolumeExtent *volume) {
  return LocateExcludedVolumeWithBudget(region, length, scratch, scratchSize,
                                        DefaultWalkBudget(length), volume);
}

EFI_STATUS BlankExcludedVolume(VOID *region, UINTN length) {
  ExcludedVolumeExtent volume;
  EFI_STATUS status = LocateExcludedVolume(region, length, NULL, 0, &volume);
  if (status == EFI_SUCCESS) {
    SetBytes((UINT8 *)region + volume.Offset, volume.Length, 0xFF);
  }
  return status;
}
