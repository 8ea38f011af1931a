// SPDX-License-Identifier: BSD-2-Clause-Patent
// The GUIDs the module is built around.
#ifndef PEIM_GUIDS_H_
#define PEIM_GUIDS_H_

#include "Base/PiBase.h"

// {8C8CE578-8A3D-4F1C-9935-896185C32DD3}: the PI firmware file system 2.
extern CONST EFI_GUID gEfiFirmwareFileSystem2Guid;
// {171F3C16-F178-4B6B-11D6-7E2F17C09A10}: a file of this name marks the
// firmware volume inside an image that is blanked before hashing.
extern CONST EFI_GUID gExcludedVolumeFileGuid;
// {A78F3C36-F878-4B6B-B1D6-7E2F27C09A20}: the RAW file in the running
// firmware that holds the signing key's big-endian modulus.
extern CONST EFI_GUID gImageSigningKeyFileGuid;
// {DD12E306-D1D3-48ED-AFF5-95C97DF36F0E}: FLASH_IMAGE_VERIFY_PPI.
extern CONST EFI_GUID gFlashImageVerifyPpiGuid;
// {92D11080-496F-4D95-BE7E-037488382B0A}: status code data holding a string
// (EFI_STATUS_CODE_STRING_DATA), as the diagnostics report their text.
extern CONST EFI_GUID gEfiStatusCodeDataTypeStringGuid;

#endif  // PEIM_GUIDS_H_
