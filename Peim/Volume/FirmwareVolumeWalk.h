// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two firmware-volume walks of the verify service.
//
// The excluded-volume scan parses volume and file headers itself inside a
// plain memory region (the image about to be hashed). FindSigningKeyFile
// walks the running firmware's volumes through the PEI foundation's file
// services.
//
// Fields read (offsets from the structure start, little-endian):
//   EFI_FIRMWARE_VOLUME_HEADER  FileSystemGuid @16 (16), FvLength @32 (8),
//                               Signature @40 (4, "_FVH"), HeaderLength @48 (2)
//   EFI_FFS_FILE_HEADER         Name @0 (16), Size @20 (3, header included),
//                               Attributes @19 (key search only)
//   EFI_FFS_FILE_HEADER2        ExtendedSize @24 (8, key search only)
// No checksum or file state is looked at.
#ifndef PEIM_VOLUME_FIRMWAREVOLUMEWALK_H_
#define PEIM_VOLUME_FIRMWAREVOLUMEWALK_H_

#include "Base/PiPei.h"

// TRUE when all 16 bytes are equal. Compares four 32-bit words in order and
// stops at the first unequal one. The GUIDs may lie at any alignment.
BOOLEAN CompareGuids(CONST VOID *a, CONST VOID *b);

// Where the excluded volume lies in a region: its offset from the region
// start and its FvLength. The fill covers exactly these bytes.
typedef struct {
  UINTN Offset;
  UINTN Length;
} ExcludedVolumeExtent;

// The rule: the first volume, at offsets 0, 16, 32, ... of the region, whose
// file chain reaches a file named gExcludedVolumeFileGuid is the excluded
// volume. ExcludedVolumeScan.h states it in full, with the argument that the
// scan below gives its answer for every region in linear time.
//
// LocateExcludedVolume applies the rule without writing to the region:
// EFI_SUCCESS with *volume set, or EFI_NOT_FOUND. It reads only inside the
// region. Its time is linear in `length` for every input: an ordinary image
// is decided by walking each candidate's chain; a region whose chains cost
// more than a few walks of the region is decided by a sweep that follows
// every chain once, in working memory of ExcludedVolumeScratchSize(length)
// bytes (about 7/8 of the length) taken from `scratch` when it is that
// large (its contents are then overwritten), else from AllocateDataPages.
// Without such memory (or for a region of 4 GiB or more on a 64-bit host)
// the walk goes on to the end, with the same result.
EFI_STATUS LocateExcludedVolume(CONST VOID *region, UINTN length, VOID *scratch, UINTN scratchSize,
                                ExcludedVolumeExtent *volume);

// The bytes of working memory LocateExcludedVolume may need for `length`.
UINTN ExcludedVolumeScratchSize(UINTN length);

// Fills the excluded volume (above) with 0xFF over its whole FvLength:
// EFI_SUCCESS when a volume was blanked, EFI_NOT_FOUND otherwise. Writes
// nothing else; working memory for pathological regions comes from
// AllocateDataPages.
EFI_STATUS BlankExcludedVolume(VOID *region, UINTN length);

// Finds the first RAW file named gImageSigningKeyFileGuid, in volume order
// and then file order, through FfsFindNextVolume/FfsFindNextFile. On success
// *contents points at the file's data and *length is its size: after the
// 24-byte header and Size - 24 bytes, or, for a file with
// FFS_ATTRIB_LARGE_FILE, after the 32-byte header and ExtendedSize - 32
// bytes. The data is used in place. A key-named file whose size is below
// its header's, or whose header or data does not lie wholly inside the
// volume the foundation returned it from (FvLength bytes from the volume
// handle), is passed over. Otherwise returns the status that ended the
// volume search (EFI_NOT_FOUND once the volumes run out).
EFI_STATUS FindSigningKeyFile(CONST UINT8 **contents, UINTN *length);

#endif  // PEIM_VOLUME_FIRMWAREVOLUMEWALK_H_
