// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-1 (FIPS 180-4) with a caller-supplied context: the engine layer, which
// returns internal statuses, and the boolean wrapper layer used by the
// verify service.
#ifndef CRYPTO_HASH_SHA1_H_
#define CRYPTO_HASH_SHA1_H_

#include "Crypto/CryptStatus.h"

#define SHA1_DIGEST_SIZE 20
#define SHA_BLOCK_SIZE 64
// The engines take fewer than 2^31 bytes per update; the wrappers split
// longer inputs into pieces below this bound.
#define SHA_MAX_UPDATE_LENGTH 0x7FFFFFFFu

// Holds no pointers and owns nothing; the caller provides the memory.
typedef struct {
  UINT32 State[5];    // H0..H4
  UINT64 ByteCount;   // bytes taken in; the bit count once Finish has run
  INT32 BufferCount;  // bytes waiting in Buffer, 0..63 between calls
  UINT8 Buffer[SHA_BLOCK_SIZE];
} Sha1Context;

#if defined(__i386__)
static_assert(sizeof(Sha1Context) == 104, "Sha1Context on IA32");
#endif

// ---- Engine layer: CRYPT_SUCCESS or CRYPT_E_INVALID_ARG ----

// Sets the initial hash values and empties the buffer count; CRYPT_E_INVALID_ARG for NULL.
CRYPT_STATUS Sha1Start(Sha1Context *context);
// Takes `length` (< 2^31) bytes. CRYPT_E_INVALID_ARG for a NULL context or data pointer (at
// any length, 0 included) or a length of 2^31 or more. Full blocks of the
// caller's data are compressed in place.
CRYPT_STATUS Sha1Process(Sha1Context *context, CONST VOID *data, UINTN length);
// Pads, writes the 20-byte digest and leaves the context as it stands: State
// holds the digest words, ByteCount the bit count, Buffer the last block.
CRYPT_STATUS Sha1Finish(Sha1Context *context, UINT8 *digest);
// The compression function on one 64-byte block.
void Sha1Compress(Sha1Context *context, CONST UINT8 *block);

// ---- Wrapper layer: TRUE when the engine succeeded ----

UINTN Sha1CtxSize(void);
BOOLEAN Sha1CtxInit(VOID *context);
// FALSE for a NULL context, or a NULL data pointer (at any length). Any UINTN
// length is hashed, fed to the engine in pieces below 2^31 bytes.
BOOLEAN Sha1CtxUpdate(VOID *context, CONST VOID *data, UINTN length);
// FALSE, with the context untouched, for a NULL context or output.
BOOLEAN Sha1CtxFinal(VOID *context, UINT8 *digest);

#endif  // CRYPTO_HASH_SHA1_H_
