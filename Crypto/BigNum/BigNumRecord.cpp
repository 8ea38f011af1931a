// SPDX-License-Identifier: BSD-2-Clause-Patent
// Number records: acquisition and release through the optional pool,
// growth, copies, and limb and bit access.
#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/BigNum/BigNumInternal.h"

CRYPT_STATUS BigNumAcquire(BigNum **out, BigNumPool *pool) {
  if (out == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  BigNum *record;
  if (pool != NULL && *pool != NULL) {
    record = *pool;
    *pool = record->next;  // the record keeps its limbs and capacity
  } else {
    record = (BigNum *)AllocateFromPool(sizeof(BigNum));
    if (record == NULL) {
      *out = NULL;
      return CRYPT_E_OUT_OF_MEMORY;
    }
    record->limbs = NULL;
    record->capacity = 0;
  }
  record->used = 0;
  record->negative = 0;
  record->next = NULL;
  *out = record;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumAcquireWithRoom(BigNum **out, UINT32 limbs, BigNumPool *pool) {
  if (out == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  BigNum **best = NULL;  // the link to the best-fitting pooled record
  for (BigNum **link = pool; link != NULL && *link != NULL; link = &(*link)->next) {
    if ((*link)->capacity >= limbs && (best == NULL || (*link)->capacity < (*best)->capacity)) {
      best = link;
    }
  }
  if (best != NULL) {
    BigNum *record = *best;
    *best = record->next;
    record->used = 0;
    record->negative = 0;
    record->next = NULL;
    *out = record;
    return CRYPT_SUCCESS;
  }
  CRYPT_STATUS status = BigNumAcquire(out, pool);
  if (status == CRYPT_SUCCESS) {
    status = BigNumGrowNoCopy(*out, limbs);
    if (status != CRYPT_SUCCESS) {
      BigNumRelease(out, pool);
    }
  }
  return status;
}

CRYPT_STATUS BigNumRelease(BigNum **slot, BigNumPool *pool) {
  if (slot == NULL || *slot == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  BigNum *record = *slot;
  if (pool != NULL) {
    record->next = *pool;
    *pool = record;
  } else {
    // Without a pool the memory leaves the library: wipe the value first,
    // since released memory is never reused by the platform and may hold
    // key material.
    if (record->limbs != NULL) {
      FillBytes(record->limbs, 0, (INT32)(record->capacity * sizeof(UINT64)));
      ReleaseBuffer(record->limbs);
    }
    ReleaseBuffer(record);
  }
  *slot = NULL;
  return CRYPT_SUCCESS;
}

void BigNumPoolRelease(BigNumPool *pool) {
  while (pool != NULL && *pool != NULL) {
    BigNum *record = *pool;
    *pool = record->next;
    BigNumRelease(&record, NULL);
  }
}

// Allocates an array of `count` limbs, or null.
static UINT64 *AllocateLimbs(UINT32 count) {
  return (UINT64 *)AllocateFromPool((UINTN)count * sizeof(UINT64));
}

CRYPT_STATUS BigNumGrow(BigNum *a, UINT32 n) {
  if (n > BIGNUM_MAX_LIMBS) {
    return CRYPT_E_TOO_LARGE;
  }
  if (n <= a->capacity) {
    return CRYPT_SUCCESS;
  }
  // Three spare limbs let the usual carries and shifts grow in place.
  UINT64 *limbs = AllocateLimbs(n + 3);
  if (limbs == NULL) {
    return CRYPT_E_OUT_OF_MEMORY;
  }
  for (UINT32 i = 0; i < a->used; ++i) {
    limbs[i] = a->limbs[i];
  }
  ReleaseBuffer(a->limbs);
  a->limbs = limbs;
  a->capacity = n + 3;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumGrowNoCopy(BigNum *a, UINT32 n) {
  if (n > BIGNUM_MAX_LIMBS) {
    return CRYPT_E_TOO_LARGE;
  }
  if (n <= a->capacity) {
    return CRYPT_SUCCESS;
  }
  UINT64 *limbs = AllocateLimbs(n + 1);
  if (limbs == NULL) {
    return CRYPT_E_OUT_OF_MEMORY;
  }
  ReleaseBuffer(a->limbs);
  a->limbs = limbs;
  a->capacity = n + 1;
  a->used = 0;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumSetZero(BigNum *a) {
  if (a == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  a->used = 0;
  a->negative = 0;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumSetWord(BigNum *a, UINT64 w) {
  CRYPT_STATUS status = BigNumSetZero(a);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  return BigNumSetLimb(a, 0, w);
}

CRYPT_STATUS BigNumNewFromWord(UINT64 w, BigNum **out, BigNumPool *pool) {
  if (out == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  BigNum *record = NULL;
  CRYPT_STATUS status = BigNumAcquire(&record, pool);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  status = BigNumSetWord(record, w);
  if (status != CRYPT_SUCCESS) {
    BigNumRelease(&record, pool);
    return status;
  }
  *out = record;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumCopyMagnitude(BigNum *dst, CONST BigNum *src) {
  if (dst == NULL || src == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  if (dst == src) {
    dst->negative = 0;
    return CRYPT_SUCCESS;
  }
  UINT32 used = src->used;
  BigNumSetZero(dst);
  CRYPT_STATUS status = BigNumGrow(dst, used);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  for (UINT32 i = 0; i < used; ++i) {
    dst->limbs[i] = src->limbs[i];
  }
  dst->used = used;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumCopy(BigNum *dst, CONST BigNum *src) {
  CRYPT_STATUS status = BigNumCopyMagnitude(dst, src);
  if (status == CRYPT_SUCCESS) {
    dst->negative = src->negative;
  }
  return status;
}

CRYPT_STATUS BigNumDuplicate(CONST BigNum *src, BigNum **out, BigNumPool *pool) {
  if (out == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  CRYPT_STATUS status = BigNumAcquireFor(out, src != NULL ? src->used : 0, pool);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  status = BigNumCopy(*out, src);
  if (status != CRYPT_SUCCESS) {
    BigNumRelease(out, pool);
  }
  return status;
}

UINT64 BigNumGetLimb(CONST BigNum *a, UINT32 i) {
  if (i >= a->used || a->limbs == NULL) {
    return 0;
  }
  return a->limbs[i];
}

CRYPT_STATUS BigNumSetLimb(BigNum *a, UINT32 i, UINT64 w) {
  if (i < a->used) {
    a->limbs[i] = w;
    if (w == 0) {
      BigNumTrim(a);  // lowers used only when i was the top limb
    }
    return CRYPT_SUCCESS;
  }
  if (w == 0) {
    return CRYPT_SUCCESS;  // a zero above the value changes nothing
  }
  // i < 2^32 - 1 here, since i >= used and the grow bound refuses i + 1
  // beyond 8192 before any write.
  if (i >= BIGNUM_MAX_LIMBS) {
    return CRYPT_E_TOO_LARGE;
  }
  CRYPT_STATUS status = BigNumGrow(a, i + 1);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  for (UINT32 k = a->used; k < i; ++k) {
    a->limbs[k] = 0;
  }
  a->limbs[i] = w;
  a->used = i + 1;
  return CRYPT_SUCCESS;
}

UINT32 BigNumTestBit(CONST BigNum *a, UINT32 i) {
  return (UINT32)((BigNumGetLimb(a, i / 64) >> (i % 64)) & 1);
}

UINT32 BigNumBitLength(CONST BigNum *a) {
  if (a->used == 0) {
    return 0;
  }
  return 64 * (a->used - 1) + BitLength64(a->limbs[a->used - 1]);
}

UINT32 BitLength64(UINT64 w) {
  UINT32 high = (UINT32)(w >> 32);
  if (high == 0) {
    return BitLength32((UINT32)w);
  }
  return 32 + BitLength32(high);
}

// kBitLengthTable[k] = 3 + (bit length of k), for k = 0..31.
static CONST UINT8 kBitLengthTable[32] = {3, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
                                          8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

UINT32 BitLength32(UINT32 w) {
  if (w == 0) {
    return 0;
  }
  UINT32 base;
  UINT32 v;
  if (w > 0xFFFFFFu) {
    base = 24;
    v = w >> 24;
  } else if ((w & 0xFF0000u) != 0) {
    base = 16;
    v = w >> 16;
  } else if ((w & 0xFF00u) != 0) {
    base = 8;
    v = w >> 8;
  } else {
    base = 0;
    v = w;
  }
  // v is the highest non-zero byte: its top five bits index the table, or
  // for v < 8 the table read with v itself, offset by the table's 3.
  if (v >= 8) {
    return base + kBitLengthTable[v / 8];
  }
  return base - 3 + kBitLengthTable[v];
}
