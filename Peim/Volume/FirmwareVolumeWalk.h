// The two firmware-volume walks of the verify service.
//
// BlankExcludedVolume parses volume and file headers itself inside a plain
// memory region (the image about to be hashed). FindSigningKeyFile walks the
// running firmware's volumes through the PEI foundation's file services.
//
// Fields read (offsets from the structure start, little-endian):
//   EFI_FIRMWARE_VOLUME_HEADER  FileSystemGuid @16 (16), FvLength @32 (8),
//                               Signature @40 (4, "_FVH"), HeaderLength @48 (2)
//   EFI_FFS_FILE_HEADER         Name @0 (16), Size @20 (3, header included)
// No checksum, attribute or file state is looked at.
#ifndef PEIM_VOLUME_FIRMWAREVOLUMEWALK_H_
#define PEIM_VOLUME_FIRMWAREVOLUMEWALK_H_

#include "Base/PiPei.h"

// TRUE when all 16 bytes are equal. Compares four 32-bit words in order and
// stops at the first unequal one. The GUIDs may lie at any alignment.
BOOLEAN CompareGuids(CONST VOID *a, CONST VOID *b);

// Scans candidate volume headers at offsets 0, 16, 32, ... of the region and
// fills the first FFS2 volume that holds a file named gExcludedVolumeFileGuid
// with 0xFF over its whole FvLength. Returns EFI_SUCCESS when a volume was
// blanked, EFI_NOT_FOUND otherwise. Reads and writes only inside the region:
//   - a candidate is a volume only if its header (64 bytes) lies in the
//     region, FvLength is non-zero, below 4 GiB and within the region, and
//     HeaderLength is at least the header size and not past FvLength;
//   - the file walk gives a volume up when the next 24-byte file header would
//     not fit inside the volume, or when a file's Size is below 24.
// Files follow each other exactly Size bytes apart (no 8-byte rounding), and
// volumes nested inside other volumes are found too.
EFI_STATUS BlankExcludedVolume(VOID *region, UINTN length);

// Finds the first RAW file named gImageSigningKeyFileGuid, in volume order
// and then file order, through FfsFindNextVolume/FfsFindNextFile. On success
// *contents points at the file's data (header + 24) and *length is Size - 24;
// the data is used in place. A file of that name whose Size is below 24 is
// passed over. Otherwise returns the status that ended the volume search
// (EFI_NOT_FOUND once the volumes run out).
EFI_STATUS FindSigningKeyFile(CONST UINT8 **contents, UINTN *length);

#endif  // PEIM_VOLUME_FIRMWAREVOLUMEWALK_H_
