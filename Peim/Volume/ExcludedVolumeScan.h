// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume scan behind LocateExcludedVolume, in its two forms.
//
// The rule (FirmwareVolumeWalk.h) examines candidate volumes at offsets 0,
// 16, 32, ... and walks each one's file chain afresh. A candidate's walk
// starts at p0 = o + HeaderLength, steps from a header at p to p + Size,
// and gives the candidate up at the first header that would pass the
// volume's end E = o + FvLength. Taken alone that costs up to
// (candidates x chain length): an image tiled every 32 bytes with volume
// headers whose chains all run through half the image makes the walk
// quadratic in the image's size.
//
// Chains depend only on the region's bytes, not on the volume that walks
// them: the header at p leads to p + Size whoever reads it. So every chain
// has one stop, the first header q on it that is the marker file, whose
// Size is below 24, or that would pass the region's end; and a candidate
// is the excluded volume exactly when its chain's stop is the marker and
// q + 24 <= E (every header before q then fits in the volume too). The
// sweep computes every chain's stop once: see ExcludedVolumeSweep.cpp.
#ifndef PEIM_VOLUME_EXCLUDEDVOLUMESCAN_H_
#define PEIM_VOLUME_EXCLUDEDVOLUMESCAN_H_

#include "Peim/Volume/FirmwareVolumeWalk.h"

// A candidate that is a volume lying wholly in the region, as the rule
// decides it: the "_FVH" signature, the FFS2 file system GUID, FvLength
// non-zero, below 4 GiB and within the region, HeaderLength at least the
// 64-byte header and not past FvLength.
typedef struct {
  UINTN Offset;         // o, from the region start
  UINT32 FvLength;      // below 4 GiB by the rule
  UINT32 HeaderLength;  // offset of the first file header from o
} VOLUME_CANDIDATE;

// The rule candidate by candidate, in ascending order: each candidate's
// chain followed to its stop, unless it runs into the chain followed last.
// Every file header examined costs one unit of *budget; when the budget runs
// out the walk stops and returns EFI_ABORTED, leaving the question open.
// Otherwise EFI_SUCCESS with the first volume whose chain holds the marker,
// or EFI_NOT_FOUND.
EFI_STATUS WalkExcludedVolumeCandidates(CONST UINT8 *region, UINTN length, UINT64 *budget,
                                        EXCLUDED_VOLUME *volume);

// Bytes of working memory the sweep needs for a region of `length` bytes
// (about 7/8 of the length), or 0 when the sweep cannot take the region
// (offsets must fit in 32 bits).
UINTN ExcludedVolumeSweepScratchSize(UINTN length);

// The same answer as the walk, in time linear in the region's length for
// every input: one pass over the region that follows every chain once.
// `scratch` holds at least ExcludedVolumeSweepScratchSize(length) bytes at
// any alignment; its contents are overwritten.
EFI_STATUS SweepExcludedVolumeCandidates(CONST UINT8 *region, UINTN length, VOID *scratch,
                                         EXCLUDED_VOLUME *volume);

// LocateExcludedVolume with the walk's budget given: 0 goes straight to the
// sweep (tests compare the two forms this way).
EFI_STATUS LocateExcludedVolumeWithBudget(CONST VOID *region, UINTN length, VOID *scratch,
                                          UINTN scratchSize, UINT64 budget,
                                          EXCLUDED_VOLUME *volume);

#endif  // PEIM_VOLUME_EXCLUDEDVOLUMESCAN_H_
