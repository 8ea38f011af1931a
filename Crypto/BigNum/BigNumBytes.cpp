// SPDX-License-Identifier: BSD-2-Clause-Patent
// Conversion between records and unsigned big-endian byte strings, the form
// in which keys, signatures and decoded blocks enter and leave the
// arithmetic.
#include "Base/BigEndian.h"
#include "Crypto/BigNum/BigNumInternal.h"

// Whole limbs are read as two big-endian 32-bit words and joined, and the
// string's first len % 8 bytes (the top limb) a byte at a time: no shift of
// a 64-bit value by a variable count, which 32-bit code makes a sequence of
// its own for every byte.
UINT32 BigNumLimbsFromBytes(CONST UINT8 *bytes, UINT32 len, UINT64 *limbs) {
  CONST UINT32 wholeLimbs = len / 8;
  CONST UINT8 *limbBytes = bytes + len;  // limb k's bytes end here
  for (UINT32 k = 0; k < wholeLimbs; ++k) {
    limbBytes -= 8;
    limbs[k] = ((UINT64)ReadBe32(limbBytes) << 32) | ReadBe32(limbBytes + 4);
  }
  UINT32 used = wholeLimbs;
  if (len % 8 != 0) {
    UINT64 top = 0;
    for (CONST UINT8 *p = bytes; p < limbBytes; ++p) {
      top = (top << 8) | *p;
    }
    limbs[used++] = top;
  }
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
  CONST UINT32 limbs = (UINT32)(len / 8 + 1);
  // A length past the bound gets a record all the same, and fails to grow.
  CRYPT_STATUS status = BigNumAcquireFor(out, limbs <= BIGNUM_MAX_LIMBS ? limbs : 0, pool);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  status = BigNumGrow(*out, limbs);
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
    // The top limb gives its low 1..8 bytes, most significant first; the
    // others two big-endian words each.
    INT32 topBytes = need - 8 * (INT32)(a->used - 1);
    UINT64 top = a->limbs[a->used - 1];
    for (UINT8 *topEnd = p + topBytes; topEnd > p; top >>= 8) {
      *--topEnd = (UINT8)top;
    }
    p += topBytes;
    for (UINT32 i = a->used - 1; i-- > 0; p += 8) {
      WriteBe32(p, (UINT32)(a->limbs[i] >> 32));
      WriteBe32(p + 4, (UINT32)a->limbs[i]);
    }
  }
  return CRYPT_SUCCESS;
}
