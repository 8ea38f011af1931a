// SPDX-License-Identifier: BSD-2-Clause-Patent
// In-place bit shifts of magnitudes. No step moves a 64-bit word by 64 or
// more bits: a whole-limb shift (s = 0) is handled on its own.
#include "Crypto/BigNum/BigNumInternal.h"

CRYPT_STATUS BigNumShiftLeft(BigNum *a, UINT32 n) {
  if (n == 0 || a->used == 0) {
    return CRYPT_SUCCESS;
  }
  UINT32 wholeLimbs = n / 64;
  UINT32 bits = n % 64;
  UINT32 used = a->used;
  // The shift writes limbs up to index used + wholeLimbs. Room is made only
  // when the capacity is short of that, and BigNumGrow refuses more than
  // 8192 limbs; within the capacity (up to 8195 limbs with the growth's
  // slack) the shift goes ahead, which the division's normalisation of an
  // 8192-limb dividend relies on. used <= 8195 and wholeLimbs < 2^26, so the
  // sum cannot wrap.
  UINT32 need = used + 1 + wholeLimbs;
  if (need > a->capacity) {
    CRYPT_STATUS status = BigNumGrow(a, need);
    if (status != CRYPT_SUCCESS) {
      return status;
    }
  }
  UINT64 *limbs = a->limbs;
  for (UINT32 i = used; i <= used + wholeLimbs; ++i) {
    limbs[i] = 0;
  }
  // From the top down, so every limb is read before it is overwritten.
  for (UINT32 i = used; i-- > 0;) {
    UINT64 x = limbs[i];
    limbs[i] = 0;
    if (bits == 0) {
      limbs[i + wholeLimbs] |= x;
    } else {
      limbs[i + wholeLimbs + 1] |= x >> (64 - bits);
      limbs[i + wholeLimbs] |= x << bits;
    }
  }
  a->used = used + wholeLimbs + (bits != 0 ? 1 : 0);
  BigNumTrim(a);
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumShiftRight(BigNum *a, UINT32 n) {
  if (n == 0) {
    return CRYPT_SUCCESS;
  }
  UINT32 wholeLimbs = n / 64;
  UINT32 bits = n % 64;
  if (wholeLimbs >= a->used) {
    a->used = 0;  // the sign flag is not touched
    return CRYPT_SUCCESS;
  }
  UINT64 *limbs = a->limbs;
  UINT32 kept = a->used - wholeLimbs;
  for (UINT32 j = 0; j + 1 < kept; ++j) {
    UINT64 low = limbs[j + wholeLimbs];
    UINT64 high = limbs[j + wholeLimbs + 1];
    limbs[j] = bits == 0 ? low : (low >> bits) | (high << (64 - bits));
  }
  limbs[kept - 1] = limbs[a->used - 1] >> bits;
  a->used = kept;
  BigNumTrim(a);
  return CRYPT_SUCCESS;
}
