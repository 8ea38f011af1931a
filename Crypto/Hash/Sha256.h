// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256 (FIPS 180-4) with a caller-supplied context, in an engine layer and
// a boolean wrapper layer. Finishing clears the whole context.
#ifndef CRYPTO_HASH_SHA256_H_
#define CRYPTO_HASH_SHA256_H_

#include "Crypto/Hash/Sha1.h"

#define SHA256_DIGEST_SIZE 32

typedef struct {
  UINT32 State[8];    // H0..H7
  UINT64 ByteCount;   // bytes taken in; the bit count during finishing
  INT32 BufferCount;  // bytes waiting in Buffer, 0..63 between calls
  UINT8 Buffer[SHA_BLOCK_SIZE];
} Sha256Context;

#if defined(__i386__)
static_assert(sizeof(Sha256Context) == 112, "Sha256Context on IA32");
#endif

// ---- Engine layer ----

CRYPT_STATUS Sha256Start(Sha256Context *context);
// As Sha1Process.
CRYPT_STATUS Sha256Process(Sha256Context *context, CONST VOID *data, UINTN length);
// Sha256FinishWithLength with length 32.
CRYPT_STATUS Sha256Finish(Sha256Context *context, UINT8 *digest);
// Pads and writes the first floor(length / 4) state words big-endian (a
// partial last word is not written). A NULL context gives
// CRYPT_E_INVALID_ARG. Every other path, CRYPT_E_INVALID_ARG ones included
// (NULL output, length below 0 or above 32, which writes nothing), leaves
// the whole context zero.
CRYPT_STATUS Sha256FinishWithLength(Sha256Context *context, UINT8 *digest, INT32 length);
void Sha256Compress(Sha256Context *context, CONST UINT8 *block);

// ---- Wrapper layer ----

UINTN Sha256CtxSize(void);
BOOLEAN Sha256CtxInit(VOID *context);
BOOLEAN Sha256CtxUpdate(VOID *context, CONST VOID *data, UINTN length);
BOOLEAN Sha256CtxFinal(VOID *context, UINT8 *digest);

#endif  // CRYPTO_HASH_SHA256_H_
