// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pieces the two digest engines share: big-endian word access, the start,
// buffered update and padding steps, and the wrapper layer's argument rules,
// written once over the context type. `Context` has the fields State,
// ByteCount, BufferCount and Buffer.
#ifndef CRYPTO_HASH_HASHCOMMON_H_
#define CRYPTO_HASH_HASHCOMMON_H_

#include <stddef.h>

#include "Crypto/CryptStatus.h"
#include "Crypto/Hash/Sha1.h"

static PEIM_ALWAYS_INLINE UINT32 LoadBe32(CONST UINT8 *p) {
  return ((UINT32)p[0] << 24) | ((UINT32)p[1] << 16) | ((UINT32)p[2] << 8) | (UINT32)p[3];
}

static PEIM_ALWAYS_INLINE void StoreBe32(UINT8 *p, UINT32 v) {
  p[0] = (UINT8)(v >> 24);
  p[1] = (UINT8)(v >> 16);
  p[2] = (UINT8)(v >> 8);
  p[3] = (UINT8)v;
}

static PEIM_ALWAYS_INLINE UINT32 Rotl32(UINT32 x, unsigned n) { return (x << n) | (x >> (32 - n)); }
static PEIM_ALWAYS_INLINE UINT32 Rotr32(UINT32 x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// An engine's Start: the initial hash values, nothing taken in.
template <typename Context, size_t words>
static inline CRYPT_STATUS HashStart(Context *context, CONST UINT32 (&initial)[words]) {
  static_assert(sizeof(context->State) == sizeof(initial), "one initial value per state word");
  if (context == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  for (size_t i = 0; i < words; ++i) {
    context->State[i] = initial[i];
  }
  context->ByteCount = 0;
  context->BufferCount = 0;
  return CRYPT_SUCCESS;
}

// An engine's Process: checks the arguments, then fills the partial block,
// compresses whole blocks straight from the caller's data and keeps the
// tail. `compress` is the engine's compression function on one block (the
// buffered one), `compressBlocks` on a run of the caller's blocks.
template <typename Context, void (*compress)(Context *, CONST UINT8 *),
          void (*compressBlocks)(Context *, CONST UINT8 *, UINTN)>
static inline CRYPT_STATUS HashProcess(Context *context, CONST VOID *bytes, UINTN length) {
  if (context == NULL || bytes == NULL || length > SHA_MAX_UPDATE_LENGTH) {
    return CRYPT_E_INVALID_ARG;
  }
  CONST UINT8 *data = (CONST UINT8 *)bytes;
  context->ByteCount += length;
  if (context->BufferCount > 0) {
    UINTN room = (UINTN)(64 - context->BufferCount);
    UINTN take = length < room ? length : room;
    for (UINTN i = 0; i < take; ++i) {
      context->Buffer[context->BufferCount + (INT32)i] = data[i];
    }
    context->BufferCount += (INT32)take;
    data += take;
    length -= take;
    if (context->BufferCount == 64) {
      compress(context, context->Buffer);
      context->BufferCount = 0;
    }
  }
  if (length >= 64) {
    UINTN blocks = length / 64;
    compressBlocks(context, data, blocks);
    data += blocks * 64;
    length -= blocks * 64;
  }
  for (UINTN i = 0; i < length; ++i) {
    context->Buffer[context->BufferCount + (INT32)i] = data[i];
  }
  context->BufferCount += (INT32)length;
  return CRYPT_SUCCESS;
}

// The padding of both engines: 0x80, zeros up to byte 56 (in a second block
// when fewer than 8 bytes remain), and the message length in bits,
// big-endian. ByteCount holds the bit count afterwards.
template <typename Context, void (*compress)(Context *, CONST UINT8 *)>
static inline void HashPad(Context *context) {
  context->Buffer[context->BufferCount++] = 0x80;
  if (context->BufferCount > 56) {
    while (context->BufferCount < 64) {
      context->Buffer[context->BufferCount++] = 0;
    }
    compress(context, context->Buffer);
    context->BufferCount = 0;
  }
  while (context->BufferCount < 56) {
    context->Buffer[context->BufferCount++] = 0;
  }
  context->ByteCount *= 8;
  StoreBe32(context->Buffer + 56, (UINT32)(context->ByteCount >> 32));
  StoreBe32(context->Buffer + 60, (UINT32)context->ByteCount);
  compress(context, context->Buffer);
}

// ---- The wrapper layer over an engine ----

// FALSE for a NULL context; otherwise as the engine's Start.
template <typename Context, CRYPT_STATUS (*start)(Context *)>
static inline BOOLEAN HashCtxInit(VOID *context) {
  if (context == NULL) {
    return FALSE;
  }
  return start((Context *)context) == CRYPT_SUCCESS;
}

// Feeds a length of any size to the engine's Process in pieces below 2^31.
// A NULL pointer with length 0 reaches the engine, which refuses it.
template <typename Context, CRYPT_STATUS (*process)(Context *, CONST VOID *, UINTN)>
static inline BOOLEAN HashCtxUpdate(VOID *context, CONST VOID *bytes, UINTN length) {
  if (context == NULL || (bytes == NULL && length != 0)) {
    return FALSE;
  }
  CONST UINT8 *data = (CONST UINT8 *)bytes;
  CONST UINTN piece = (UINTN)1 << 30;
  do {
    UINTN take = length < piece ? length : piece;
    if (process((Context *)context, data, take) != CRYPT_SUCCESS) {
      return FALSE;
    }
    data += take;
    length -= take;
  } while (length > 0);
  return TRUE;
}

// FALSE, with the context untouched, for a NULL context or output;
// otherwise as the engine's Finish.
template <typename Context, CRYPT_STATUS (*finish)(Context *, UINT8 *)>
static inline BOOLEAN HashCtxFinal(VOID *context, UINT8 *digest) {
  if (context == NULL || digest == NULL) {
    return FALSE;
  }
  return finish((Context *)context, digest) == CRYPT_SUCCESS;
}

#endif  // CRYPTO_HASH_HASHCOMMON_H_
