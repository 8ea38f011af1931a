// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's face to the firmware: its entry point, the one PPI it
// publishes, and the PPI's service VerifyFlashImage.
#ifndef PEIM_VERIFY_FLASHIMAGEVERIFY_H_
#define PEIM_VERIFY_FLASHIMAGEVERIFY_H_

#include "Base/PiPei.h"
#include "Peim/Guids.h"
// FLASH_IMAGE_VERIFY_PPI and its service's type FLASH_IMAGE_VERIFY, as every
// caller declares them: the package's C header.
#include "Package/Include/Ppi/FlashImageVerify.h"

static_assert(sizeof(FLASH_IMAGE_VERIFY_PPI) == sizeof(VOID *), "one member");

extern CONST FLASH_IMAGE_VERIFY_PPI mFlashImageVerifyPpi;
// One descriptor: PPI | TERMINATE_LIST, gFlashImageVerifyPpiGuid.
extern CONST EFI_PEI_PPI_DESCRIPTOR mFlashImageVerifyPpiList;
// The public exponent, three bytes big-endian, fixed at build time.
extern CONST UINT8 mRsaPublicExponent[3];

// The entry point (EFI_PEIM_ENTRY_POINT2). Registers for shadowing; when the
// registration succeeds (running from flash) it returns EFI_SUCCESS at once,
// otherwise (EFI_ALREADY_STARTED from the shadowed copy, or any failure) it
// installs the PPI and returns InstallPpi's status. The services argument is
// not used: the pointer is fetched through the IDT convention.
extern "C" EFI_STATUS EFIAPI PeimEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                       CONST EFI_PEI_SERVICES **PeiServices);

// InstallPpi with mFlashImageVerifyPpiList.
EFI_STATUS InstallVerifyPpi(void);

// Decides whether the buffer carries a valid signature by the platform's
// key, trying the SHA-256 digest of the image region, then the SHA-1 one.
//   EFI_SUCCESS             the signature verifies
//   EFI_INVALID_PARAMETER   Buffer NULL or Size 0
//   EFI_SECURITY_VIOLATION  no valid layout, no backup pages, or no
//                           verifying signature
//   EFI_NOT_FOUND           (the key search's status) no key file
// The buffer is the same after the call as before it: the image region is
// copied to fresh pages before the excluded volume is blanked, and copied
// back on every path. Every call consumes fresh PEI memory.
EFI_STATUS EFIAPI VerifyFlashImage(VOID *Buffer, UINTN Size);

// One-shot digests over the engines, the context taken from pool memory
// (never released). EFI_OUT_OF_RESOURCES without a context,
// EFI_SECURITY_VIOLATION when an engine step fails. The digest is zeroed
// first.
EFI_STATUS Sha256HashBuffer(CONST VOID *Data, UINTN Length, UINT8 *Digest);
EFI_STATUS Sha1HashBuffer(CONST VOID *Data, UINTN Length, UINT8 *Digest);

// One RSA check with a fresh key record holding the modulus and
// mRsaPublicExponent: EFI_SUCCESS or EFI_SECURITY_VIOLATION.
EFI_STATUS VerifyRsaSignature(CONST UINT8 *Modulus, UINTN ModulusLength, CONST UINT8 *Signature,
                              UINTN SignatureLength, CONST UINT8 *Digest, UINTN DigestLength);

#endif  // PEIM_VERIFY_FLASHIMAGEVERIFY_H_
