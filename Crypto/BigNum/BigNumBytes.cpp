// SPDX-License-Identifier: BSD-2-Clause-Patent
// Conversion between records and unsigned big-endian byte strings, the form
// in which keys, signatures and decoded blocks enter and leave the
// arithmetic.
#include "Crypto/BigNum/BigNumInternal.h"

// Limb k collects the bytes at positions len-1-8k-j (j = 0..7) at bits 8j
// upward, stopping at the string's first byte.
static UINT64 ReadLimbFromEnd(CONST UINT8 *bytes, INT32 len, INT32 k) {
  UINT64 limb = 0;
  for (INT32 j = 0; j < 8; ++j) {
    INT32 position = len - 1 - 8 * k - j;
    if (position < 0) {
      break;
    }
    limb |= (UINT64)bytes[position] << (8 * j);
  }
  return limb;
}

UINT32 BigNumLimbsFromBytes(CONST UINT8 *bytes, UINT32 len, UINT64 *limbs) {
  UINT32 limbCount = (len + 7) / 8;
  for (UINT32 k = 0; k < limbCount; ++k) {
    limbs[k] = ReadLimbFromEnd(bytes, (INT32)len, (INT32)k);
  }
  UINT32 used = limbCount;
  while (used > 0 && limbs[used - 1] == 0) {
    --used;  // the zero limbs of leading zero bytes
  }
  return used;
}

CRYPT_STATUS BigNumFromBytes(CONST UINT8 *bytes, INT32 len, BigNum **out, BigNumPool *pool) {
  if (out == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  if (len < 0) {
    return CRYPT_E_TOO_LARGE;
  }
  CRYPT_STATUS status = BigNumAcquire(out, pool);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  status = BigNumGrow(*out, (UINT32)(len / 8 + 1));
  if (status != CRYPT_SUCCESS) {
    return status;  // the zero record stays in *out
  }
  // Grown to len / 8 + 1 limbs, at least the (len + 7) / 8 written.
  (*out)->used = BigNumLimbsFromBytes(bytes, (UINT32)len, (*out)->limbs);
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumToBytes(CONST BigNum *a, UINT8 *out, INT32 *len) {
  if (a == NULL || len == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  // At most 8192 limbs, so the need fits comfortably in 32 bits.
  INT32 need = (INT32)((BigNumBitLength(a) + 7) / 8);
  if (out == NULL) {
    *len = need;
    return CRYPT_SUCCESS;
  }
  if (*len < need) {
    return CRYPT_E_BUFFER_TOO_SMALL;
  }
  INT32 padding = *len - need;
  FillBytes(out, 0, padding);
  UINT8 *p = out + padding;
  if (a->used > 0) {
    // The top limb gives its low 1..8 bytes, most significant first.
    INT32 topBytes = need - 8 * (INT32)(a->used - 1);
    UINT64 top = a->limbs[a->used - 1];
    for (INT32 j = topBytes - 1; j >= 0; --j) {
      *p++ = (UINT8)(top >> (8 * j));
    }
    for (UINT32 i = a->used - 1; i-- > 0;) {
      UINT64 limb = a->limbs[i];
      for (INT32 j = 7; j >= 0; --j) {
        *p++ = (UINT8)(limb >> (8 * j));
      }
    }
  }
  return CRYPT_SUCCESS;
}
