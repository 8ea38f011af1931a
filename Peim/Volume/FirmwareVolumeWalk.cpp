#include "Peim/Volume/FirmwareVolumeWalk.h"

#include "Base/LittleEndian.h"
#include "Peim/Guids.h"
#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"

static CONST UINT64 kFourGiB = 0x100000000ull;
static CONST UINTN kVolumeHeaderSize = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
static CONST UINTN kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
static CONST UINTN kCandidateStride = 16;

BOOLEAN CompareGuids(CONST VOID *a, CONST VOID *b) {
  CONST UINT8 *left = (CONST UINT8 *)a;
  CONST UINT8 *right = (CONST UINT8 *)b;
  for (UINTN word = 0; word < 4; ++word) {
    if (ReadLe32(left + 4 * word) != ReadLe32(right + 4 * word)) {
      return FALSE;
    }
  }
  return TRUE;
}

// The extent of a volume found at a candidate offset.
typedef struct {
  UINT64 FvLength;
  UINT32 HeaderLength;
} VOLUME_EXTENT;

// Decides whether the candidate at `offset` is an FFS2 volume that lies
// wholly inside the region, and if so returns its extent.
static BOOLEAN ReadVolumeAt(CONST UINT8 *region, UINTN length, UINTN offset,
                            VOLUME_EXTENT *extent) {
  if (length - offset < kVolumeHeaderSize) {
    return FALSE;
  }
  CONST UINT8 *header = region + offset;
  if (ReadLe32(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE ||
      !CompareGuids(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
                    &gEfiFirmwareFileSystem2Guid)) {
    return FALSE;
  }
  UINT64 fvLength = ReadLe64(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  UINT32 headerLength = ReadLe16(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  // The fill writes FvLength bytes from the header on: they must all lie in
  // the region. The header length must name a point inside the volume.
  if (fvLength == 0 || fvLength >= kFourGiB || fvLength > (UINT64)(length - offset)) {
    return FALSE;
  }
  if (headerLength < kVolumeHeaderSize || headerLength > fvLength) {
    return FALSE;
  }
  extent->FvLength = fvLength;
  extent->HeaderLength = headerLength;
  return TRUE;
}

// Walks the volume's file headers looking for the excluded-volume marker.
// Every header read lies inside the volume, which lies inside the region.
static BOOLEAN VolumeHoldsExcludedFile(CONST UINT8 *volume, CONST VOLUME_EXTENT *extent) {
  // w counts from the first file header; 64 bits so that no Size can wrap it.
  UINT64 w = 0;
  while (w < extent->FvLength) {
    UINT64 headerOffset = extent->HeaderLength + w;
    if (headerOffset + kFileHeaderSize > extent->FvLength) {
      return FALSE;
    }
    CONST UINT8 *file = volume + headerOffset;
    if (CompareGuids(file + offsetof(EFI_FFS_FILE_HEADER, Name), &gExcludedVolumeFileGuid)) {
      return TRUE;
    }
    // A Size below the header's own size would not move the walk forward
    // (or would move into the header just read): give the volume up.
    UINT32 fileSize = ReadLe24(file + offsetof(EFI_FFS_FILE_HEADER, Size));
    if (fileSize < kFileHeaderSize) {
      return FALSE;
    }
    w += fileSize;
  }
  return FALSE;
}

EFI_STATUS BlankExcludedVolume(VOID *region, UINTN length) {
  // A region shorter than one volume header holds no candidate.
  if (region == NULL || length < kVolumeHeaderSize) {
    return EFI_NOT_FOUND;
  }
  UINT8 *bytes = (UINT8 *)region;
  // The last candidate whose 64-byte header fits in the region; stepping
  // past it cannot wrap, since it lies 64 bytes below the region's end.
  CONST UINT8 *lastCandidate = bytes + (length - kVolumeHeaderSize);
  for (CONST UINT8 *candidate = bytes; candidate <= lastCandidate; candidate += kCandidateStride) {
    // Nearly every candidate of a large image fails on its signature:
    // that test comes first and alone, so the scan costs little per step.
    if (ReadLe32(candidate + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) !=
        EFI_FVH_SIGNATURE) {
      continue;
    }
    UINTN offset = (UINTN)(candidate - bytes);
    VOLUME_EXTENT extent;
    if (!ReadVolumeAt(bytes, length, offset, &extent)) {
      continue;
    }
    if (VolumeHoldsExcludedFile(bytes + offset, &extent)) {
      SetBytes(bytes + offset, (UINTN)extent.FvLength, 0xFF);
      return EFI_SUCCESS;
    }
    // Candidates inside the volume just walked are examined too, so a
    // volume nested in another one is found.
  }
  return EFI_NOT_FOUND;
}

static BOOLEAN IsSigningKeyFile(CONST UINT8 *file) {
  if (!CompareGuids(file + offsetof(EFI_FFS_FILE_HEADER, Name), &gImageSigningKeyFileGuid)) {
    return FALSE;
  }
  return ReadLe24(file + offsetof(EFI_FFS_FILE_HEADER, Size)) >= kFileHeaderSize ? TRUE : FALSE;
}

// Searches one volume's RAW files. EFI_SUCCESS with the outputs set, or
// EFI_NOT_FOUND when the volume holds no key file.
static EFI_STATUS FindKeyFileInVolume(EFI_PEI_FV_HANDLE volume, CONST UINT8 **contents,
                                      UINTN *length) {
  EFI_PEI_FILE_HANDLE file = NULL;
  for (;;) {
    CONST EFI_PEI_SERVICES **services = FetchPeiServices();
    EFI_STATUS status = (*services)->FfsFindNextFile(services, EFI_FV_FILETYPE_RAW, volume, &file);
    if (EfiIsError(status) || file == NULL) {
      return EFI_NOT_FOUND;
    }
    // The handle is the address of the file's EFI_FFS_FILE_HEADER.
    CONST UINT8 *header = (CONST UINT8 *)file;
    if (IsSigningKeyFile(header)) {
      *contents = header + kFileHeaderSize;
      *length = ReadLe24(header + offsetof(EFI_FFS_FILE_HEADER, Size)) - kFileHeaderSize;
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS FindSigningKeyFile(CONST UINT8 **contents, UINTN *length) {
  for (UINTN instance = 0;; ++instance) {
    CONST EFI_PEI_SERVICES **services = FetchPeiServices();
    EFI_PEI_FV_HANDLE volume = NULL;
    EFI_STATUS status = (*services)->FfsFindNextVolume(services, instance, &volume);
    if (EfiIsError(status)) {
      return status;
    }
    if (FindKeyFileInVolume(volume, contents, length) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
}
