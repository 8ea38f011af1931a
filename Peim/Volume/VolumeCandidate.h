// SPDX-License-Identifier: BSD-2-Clause-Patent
// How the excluded-volume scan reads a candidate volume header and a file
// header: always inline, since both sit in the scan's innermost loops. (As a
// call, the GUID comparison makes the IA32 code keep the walk's positions on
// the stack.)
#ifndef PEIM_VOLUME_VOLUMECANDIDATE_H_
#define PEIM_VOLUME_VOLUMECANDIDATE_H_

#include "Base/LittleEndian.h"
#include "Peim/Guids.h"
#include "Peim/Volume/ExcludedVolumeScan.h"

// The 24-bit Size of the file header at `file`, read as the header's last
// four bytes (Size and State) with State masked off: one load, and still
// inside the 24-byte header.
static PEIM_ALWAYS_INLINE UINT32 ReadFileSize(CONST UINT8 *file) {
  return ReadLe32(file + offsetof(EFI_FFS_FILE_HEADER, Size)) & 0x00FFFFFFu;
}

static PEIM_ALWAYS_INLINE BOOLEAN SameGuid(CONST UINT8 *bytes, CONST EFI_GUID *guid) {
  CONST UINT8 *expected = (CONST UINT8 *)guid;
  return (ReadLe64(bytes) == ReadLe64(expected) && ReadLe64(bytes + 8) == ReadLe64(expected + 8));
}

// TRUE when the header at `file` names gExcludedVolumeFileGuid.
static PEIM_ALWAYS_INLINE BOOLEAN IsExcludedVolumeMarker(CONST UINT8 *file) {
  return SameGuid(file + offsetof(EFI_FFS_FILE_HEADER, Name), &gExcludedVolumeFileGuid);
}

// TRUE when the 16-byte-aligned candidate at `offset` is a volume as the
// rule decides it (ExcludedVolumeScan.h), with its extent in *candidate.
// Reads only inside the region.
static PEIM_ALWAYS_INLINE BOOLEAN ReadVolumeCandidate(CONST UINT8 *region, UINTN length,
                                                      UINTN offset, VolumeCandidate *candidate) {
  if (offset > length || length - offset < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    return FALSE;
  }
  // Every test below must hold; the cheap ones come first.
  CONST UINT8 *header = region + offset;
  if (ReadLe32(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
    return FALSE;
  }
  UINT64 fvLength = ReadLe64(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  UINT32 headerLength = ReadLe16(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  // The fill writes FvLength bytes from the header on: they must all lie in
  // the region. The header length must name a point inside the volume.
  if (fvLength == 0 || fvLength >= 0x100000000ull || fvLength > (UINT64)(length - offset)) {
    return FALSE;
  }
  if (headerLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) || headerLength > fvLength) {
    return FALSE;
  }
  if (!SameGuid(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
                &gEfiFirmwareFileSystem2Guid)) {
    return FALSE;
  }
  candidate->Offset = offset;
  candidate->FvLength = (UINT32)fvLength;
  candidate->HeaderLength = headerLength;
  return TRUE;
}

#endif  // PEIM_VOLUME_VOLUMECANDIDATE_H_
