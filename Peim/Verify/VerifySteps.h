// SPDX-License-Identifier: BSD-2-Clause-Patent
// The steps of one VerifyFlashImage call that its two forms share, and the
// two forms:
//   - VerifyWithBackup, the default: the image region is copied to fresh
//     pages, its excluded volume filled with 0xFF, hashed and copied back;
//   - VerifyInPlace (FIV_HASH_IN_PLACE): nothing of the caller's buffer is
//     written and no backup is taken; the digests read the region directly
//     and are fed 0xFF bytes over the excluded volume's extent.
// Both give the same verdict for every buffer. The service runs the one its
// build chooses; the host tests and fuzzers run both on the same buffers.
#ifndef PEIM_VERIFY_VERIFYSTEPS_H_
#define PEIM_VERIFY_VERIFYSTEPS_H_

#include "Base/PiPei.h"

// The bytes the digests take: `Length` bytes at `Image`, except the
// `ErasedLength` bytes from `ErasedOffset` on, which are taken as 0xFF
// whatever they hold (none when ErasedLength is 0).
typedef struct {
  CONST UINT8 *Image;
  UINTN Length;
  UINTN ErasedOffset;
  UINTN ErasedLength;
} HASHED_REGION;

// One-shot digests of a region, as Sha256HashBuffer and Sha1HashBuffer.
EFI_STATUS Sha256HashRegion(CONST HASHED_REGION *region, UINT8 *digest);
EFI_STATUS Sha1HashRegion(CONST HASHED_REGION *region, UINT8 *digest);

// SHA-256 first, SHA-1 second, over the same region; a failing digest
// counts as a failed attempt. EFI_SUCCESS or EFI_SECURITY_VIOLATION.
EFI_STATUS CheckDigests(CONST HASHED_REGION *region, CONST UINT8 *signature, UINTN signatureLength,
                        CONST UINT8 *key, UINTN keyLength);

EFI_STATUS VerifyWithBackup(VOID *buffer, UINTN size);
EFI_STATUS VerifyInPlace(VOID *buffer, UINTN size);

#endif  // PEIM_VERIFY_VERIFYSTEPS_H_
