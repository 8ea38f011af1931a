// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finding the signing key's modulus in the running firmware's volumes,
// through the PEI foundation's file services.
#include "Base/LittleEndian.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Peim/Guids.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

static CONST UINT64 kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
static CONST UINT64 kLargeFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER2);

// A key file's data as it lies in memory.
typedef struct {
  CONST UINT8 *Data;
  UINTN Length;
} KeyContents;

// The data of the file at `file`, which the foundation returned from the
// volume whose header is at `volume`. The key is used in place, so it is
// handed out only when its header and data lie wholly inside that volume
// (FvLength bytes from its header): a Size that claims more than the volume
// holds would otherwise make the key read memory beyond it. A large file
// (FFS_ATTRIB_LARGE_FILE) has a 32-byte header whose ExtendedSize is the
// file's length; its 24-bit Size is not used.
static BOOLEAN ReadKeyContents(CONST UINT8 *volume, CONST UINT8 *file, KeyContents *key) {
  UINT64 fvLength = ReadLe64(volume + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  if ((UINTN)file < (UINTN)volume) {
    return FALSE;
  }
  UINT64 fileOffset = (UINTN)file - (UINTN)volume;
  if (fileOffset >= fvLength || fvLength - fileOffset < kFileHeaderSize) {
    return FALSE;
  }
  UINT64 room = fvLength - fileOffset;
  UINT64 headerSize = kFileHeaderSize;
  UINT64 fileSize = ReadLe24(file + offsetof(EFI_FFS_FILE_HEADER, Size));
  if ((file[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) != 0) {
    if (room < kLargeFileHeaderSize) {
      return FALSE;
    }
    headerSize = kLargeFileHeaderSize;
    fileSize = ReadLe64(file + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize));
  }
  if (fileSize < headerSize || fileSize > room || fileSize - headerSize > (UINTN)-1) {
    return FALSE;
  }
  key->Data = file + headerSize;
  key->Length = (UINTN)(fileSize - headerSize);
  return TRUE;
}

// Searches one volume's RAW files. EFI_SUCCESS with the key, or
// EFI_NOT_FOUND when the volume holds no usable key file. Any error status
// of FfsFindNextFile ends the volume's search: the handle it left is not
// looked at.
static EFI_STATUS FindKeyFileInVolume(EFI_PEI_FV_HANDLE volume, KeyContents *key) {
  EFI_PEI_FILE_HANDLE file = NULL;
  for (;;) {
    CONST EFI_PEI_SERVICES **services = FetchPeiServices();
    EFI_STATUS status = (*services)->FfsFindNextFile(services, EFI_FV_FILETYPE_RAW, volume, &file);
    if (EfiIsError(status) || file == NULL) {
      return EFI_NOT_FOUND;
    }
    // The handle is the address of the file's EFI_FFS_FILE_HEADER.
    CONST UINT8 *header = (CONST UINT8 *)file;
    if (CompareGuids(header + offsetof(EFI_FFS_FILE_HEADER, Name), &gImageSigningKeyFileGuid) &&
        ReadKeyContents((CONST UINT8 *)volume, header, key)) {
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
    KeyContents key;
    if (volume != NULL && FindKeyFileInVolume(volume, &key) == EFI_SUCCESS) {
      *contents = key.Data;
      *length = key.Length;
      return EFI_SUCCESS;
    }
  }
}
