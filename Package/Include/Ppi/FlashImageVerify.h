// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  FLASH_IMAGE_VERIFY_PPI: the service of the flash image verification PEIM,
  for a PEIM of the platform that checks an image (a flash update, a
  recovery capsule) before it trusts it. Include it after PiPei.h; name the
  PPI in the caller's [Ppis] and its dependency expression
  (gFlashImageVerifyPpiGuid AND gEfiPeiMemoryDiscoveredPpiGuid), and
  FlashImageVerifyPkg/FlashImageVerifyPkg.dec in its [Packages].
**/

#ifndef FLASH_IMAGE_VERIFY_PPI_H_
#define FLASH_IMAGE_VERIFY_PPI_H_

#define FLASH_IMAGE_VERIFY_PPI_GUID \
  { 0xdd12e306, 0xd1d3, 0x48ed, { 0xaf, 0xf5, 0x95, 0xc9, 0x7d, 0xf3, 0x6f, 0x0e } }

/**
  Decides whether a buffer carries a valid RSA signature by the platform's
  signing key (the modulus in the RAW file gImageSigningKeyFileGuid of the
  running firmware): the plain layout (the image, then a 256-byte
  signature) or the marked one (a buffer beginning "MZ" with the
  "$_KALDOR_BIOSIMG" and "$_KALDOR_BIOSCER" blocks). A SHA-256 digest is
  tried first, a SHA-1 digest second.

  The buffer is the same after the call as before it. The default build
  writes into it while it works (the excluded volume is filled with 0xFF,
  then restored), so the buffer must be writable memory; the build that
  hashes in place (FlashImageVerifyPeimInPlace.inf) never writes it. Each
  call takes pages for a backup of the image and pool memory, which PEI
  does not give back unless the module is the build that returns its
  pages (FlashImageVerifyPeimReturningPages.inf). Use the verified bytes
  in memory: reading the flash again gives bytes nobody checked.

  @param[in] Buffer  The signed buffer.
  @param[in] Size    Its length in bytes.

  @retval EFI_SUCCESS             The signature verifies.
  @retval EFI_INVALID_PARAMETER   Buffer is NULL or Size is 0.
  @retval EFI_NOT_FOUND           The firmware holds no key file.
  @retval EFI_SECURITY_VIOLATION  The buffer is not signed by the key, its
                                  layout cannot be read, or there was no
                                  memory to check it.
**/
typedef
EFI_STATUS
(EFIAPI *FLASH_IMAGE_VERIFY)(
  IN VOID   *Buffer,
  IN UINTN  Size
  );

///
/// The one service of the PPI. No pointer to the PPI is passed to it.
///
typedef struct {
  FLASH_IMAGE_VERIFY    VerifyFlashImage;
} FLASH_IMAGE_VERIFY_PPI;

//
// A caller's build defines these from the DEC. The module, which holds its
// GUIDs in constant data, declares them itself.
//
#ifndef FLASH_IMAGE_VERIFY_OWN_GUIDS
extern EFI_GUID  gFlashImageVerifyPpiGuid;
#endif

#endif
