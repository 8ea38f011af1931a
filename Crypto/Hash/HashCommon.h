// Pieces the two digest engines share: big-endian word access and the
// buffered update and padding steps, written once over the context type.
#ifndef CRYPTO_HASH_HASHCOMMON_H_
#define CRYPTO_HASH_HASHCOMMON_H_

#include "Crypto/CryptStatus.h"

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

// The update step of both engines: fill the partial block, compress whole
// blocks straight from the caller's data, keep the tail. `Context` has the
// fields ByteCount, BufferCount and Buffer; `compress` is the engine's
// compression function. The caller has checked the arguments.
template <typename Context, void (*compress)(Context *, CONST UINT8 *)>
static inline void HashAbsorb(Context *context, CONST UINT8 *data, UINTN length) {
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
  while (length >= 64) {
    compress(context, data);
    data += 64;
    length -= 64;
  }
  for (UINTN i = 0; i < length; ++i) {
    context->Buffer[context->BufferCount + (INT32)i] = data[i];
  }
  context->BufferCount += (INT32)length;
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

// Feeds a length of any size to an engine's Process in pieces below 2^31.
template <typename Context, CRYPT_STATUS (*process)(Context *, CONST VOID *, UINTN)>
static inline BOOLEAN HashUpdateInPieces(Context *context, CONST UINT8 *data, UINTN length) {
  CONST UINTN piece = (UINTN)1 << 30;
  do {
    UINTN take = length < piece ? length : piece;
    if (process(context, data, take) != CRYPT_SUCCESS) {
      return FALSE;
    }
    data += take;
    length -= take;
  } while (length > 0);
  return TRUE;
}

#endif  // CRYPTO_HASH_HASHCOMMON_H_
