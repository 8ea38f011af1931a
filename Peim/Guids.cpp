// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Peim/Guids.h"

#include "Base/PiPei.h"
#include "Package/Include/Guid/FlashImageVerifyFiles.h"
#include "Package/Include/Ppi/FlashImageVerify.h"

// Defines the GUIDs that Guids.h declares; without those extern declarations seen first, C++ would
// give these constants internal linkage and other files could not link to them.
CONST EFI_GUID gEfiFirmwareFileSystem2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
CONST EFI_GUID gExcludedVolumeFileGuid = EXCLUDED_VOLUME_FILE_GUID;
CONST EFI_GUID gImageSigningKeyFileGuid = IMAGE_SIGNING_KEY_FILE_GUID;
// Used by address twice: in the PPI descriptor, and as the caller ID of each status code Report
// sends.
CONST EFI_GUID gFlashImageVerifyPpiGuid = FLASH_IMAGE_VERIFY_PPI_GUID;
CONST EFI_GUID gEfiStatusCodeDataTypeStringGuid = {
    0x92D11080, 0x496F, 0x4D95, {0xBE, 0x7E, 0x03, 0x74, 0x88, 0x38, 0x2B, 0x0A}};
