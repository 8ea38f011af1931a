// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The names of the files the flash image verification PEIM reads: the key
  file of the running firmware, and the marker of the volume that a signed
  image leaves out of its signature.
**/

#ifndef FLASH_IMAGE_VERIFY_FILES_H_
#define FLASH_IMAGE_VERIFY_FILES_H_

///
/// A RAW file in a firmware volume of the running firmware whose data is
/// the signing key's modulus, big-endian, 256 or 128 bytes (flashtool
/// keyfile writes it). The first such file in volume order decides.
///
#define IMAGE_SIGNING_KEY_FILE_GUID \
  { 0xa78f3c36, 0xf878, 0x4b6b, { 0xb1, 0xd6, 0x7e, 0x2f, 0x27, 0xc0, 0x9a, 0x20 } }

///
/// A file of this name inside a firmware volume of a signed image marks
/// that volume: it is hashed as 0xFF bytes, so its contents are not signed.
///
#define EXCLUDED_VOLUME_FILE_GUID \
  { 0x171f3c16, 0xf178, 0x4b6b, { 0x11, 0xd6, 0x7e, 0x2f, 0x17, 0xc0, 0x9a, 0x10 } }

//
// A caller's build defines these from the DEC. The module, which holds its
// GUIDs in constant data, declares them itself.
//
#ifndef FLASH_IMAGE_VERIFY_OWN_GUIDS
extern EFI_GUID  gImageSigningKeyFileGuid;
extern EFI_GUID  gExcludedVolumeFileGuid;
#endif

#endif
