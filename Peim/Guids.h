// SPDX-License-Identifier: BSD-2-Clause-Patent
// The GUIDs the module is built around.
#ifndef PEIM_GUIDS_H_
#define PEIM_GUIDS_H_

#include "Base/PiBase.h"

// The package's headers (Package/Include), the one declaration of the PPI
// and of the files' names that the module and every caller share, hold
// the values of the module's own GUIDs; the module defines them here, in
// constant data.
#define FLASH_IMAGE_VERIFY_OWN_GUIDS

// {8C8CE578-8A3D-4F1C-9935-896185C32DD3}: the PI firmware file system 2.
extern CONST EFI_GUID gEfiFirmwareFileSystem2Guid;
// EXCLUDED_VOLUME_FILE_GUID: a file of this name marks the firmware volume
// inside an image that is blanked before hashing.
extern CONST EFI_GUID gExcludedVolumeFileGuid;
// IMAGE_SIGNING_KEY_FILE_GUID: the RAW file in the running firmware that
// holds the signing key's big-endian modulus.
extern CONST EFI_GUID gImageSigningKeyFileGuid;
// FLASH_IMAGE_VERIFY_PPI_GUID: FLASH_IMAGE_VERIFY_PPI.
extern CONST EFI_GUID gFlashImageVerifyPpiGuid;
// {92D11080-496F-4D95-BE7E-037488382B0A}: status code data holding a string
// (EFI_STATUS_CODE_STRING_DATA), as the diagnostics report their text.
extern CONST EFI_GUID gEfiStatusCodeDataTypeStringGuid;

#endif  // PEIM_GUIDS_H_
