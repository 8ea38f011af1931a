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
#include "Peim/Verify/StatusReports.h"

// The bytes the digests take: `Length` bytes at `Image`, except the
// `ErasedLength` bytes from `ErasedOffset` on, which are taken as 0xFF
// whatever they hold (none when ErasedLength is 0).
typedef struct {
  CONST UINT8 *Image;
  UINTN Length;
  UINTN ErasedOffset;
  UINTN ErasedLength;
} HashedRegion;

// The signing key's modulus: big-endian, without leading zero bytes, at
// most 512 bytes (a zero modulus has no bytes), copied into pool memory of
// the call or where the key file holds it.
typedef struct {
  CONST UINT8 *Modulus;
  UINTN Length;
  UINTN FileLength;  // the key file's data, leading zeros included
} SigningKey;

// Reads the key file (FindSigningKeyFile), before the call blanks or hashes
// anything, so that nothing the call does to the buffer changes which key
// it checks against: with `copy`, the modulus into the call's pool memory
// (the form that blanks the buffer, whose volumes may hold the key file);
// without, where it lies (the form that never writes, and a description of
// the key). Statuses, with the stage of a refusal in *stage:
//   EFI_SUCCESS             *key holds the modulus
//   (the search's status)   no key file (kKeyFile; EFI_NOT_FOUND)
//   EFI_SECURITY_VIOLATION  a modulus longer than 512 bytes, which no
//                           signature can verify under (kKeyTooLong), or
//                           no pool for the copy (kKeyMemory)
EFI_STATUS ReadSigningKey(SigningKey *key, RefusalStage *stage, BOOLEAN copy);

// One-shot digests of a region, as Sha256HashBuffer and Sha1HashBuffer.
EFI_STATUS Sha256HashRegion(CONST HashedRegion *region, UINT8 *digest);
EFI_STATUS Sha1HashRegion(CONST HashedRegion *region, UINT8 *digest);

// SHA-256 first, SHA-1 second, over the same region; a failing digest
// counts as a failed attempt. EFI_SUCCESS or EFI_SECURITY_VIOLATION.
EFI_STATUS CheckDigests(CONST HashedRegion *region, CONST UINT8 *signature, UINTN signatureLength,
                        CONST SigningKey *key);

// The two forms, of the service's type (a test installs either as the
// PPI's function).
EFI_STATUS EFIAPI VerifyWithBackup(VOID *buffer, UINTN size);
EFI_STATUS EFIAPI VerifyInPlace(VOID *buffer, UINTN size);

#endif  // PEIM_VERIFY_VERIFYSTEPS_H_
