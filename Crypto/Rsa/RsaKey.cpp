// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/Rsa/RsaKey.h"

#include "Base/Services/PeiServicesAccess.h"

// Manages the lifetime of an RSA key record and the loading of its components. A record starts
// zeroed, is filled one tagged component at a time, and is torn down by clearing its fields before
// its own memory is released. The calls without a pool parameter pass NULL as the pool throughout,
// so numbers stored by RsaKeySetComponent are released by RsaKeyFree with the same pool argument.
CRYPT_STATUS RsaKeyContextCreate(RsaKeyContext **out) {
  if (out == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  RsaKeyContext *key = (RsaKeyContext *)AllocateFromPool(sizeof(RsaKeyContext));
  if (key == NULL) {
    return CRYPT_E_OUT_OF_MEMORY;
  }
  // RsaKeySetComponent releases a field before its first import, so the fields must not hold
  // leftover pool bytes.
  FillBytesChecked(key, 0, (INT32)sizeof(*key));
  *out = key;
  return CRYPT_SUCCESS;
}

void RsaKeyContextClear(RsaKeyContext *key, BigNumPool *pool) {
  BigNumReleaseIfHeld(&key->e, pool);
  BigNumReleaseIfHeld(&key->n, pool);
  BigNumReleaseIfHeld(&key->p, pool);
  BigNumReleaseIfHeld(&key->q, pool);
  BigNumReleaseIfHeld(&key->dP, pool);
  BigNumReleaseIfHeld(&key->dQ, pool);
  BigNumReleaseIfHeld(&key->qInv, pool);
  BigNumReleaseIfHeld(&key->d, pool);
  MontgomeryContextDestroy(&key->montP, pool);
  MontgomeryContextDestroy(&key->montQ, pool);
}

CRYPT_STATUS RsaKeyContextDestroy(RsaKeyContext **slot, BigNumPool *pool) {
  if (slot == NULL || *slot == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  RsaKeyContextClear(*slot, pool);
  ReleaseBuffer(*slot);
  *slot = NULL;
  return CRYPT_SUCCESS;
}

RsaKeyContext *RsaKeyAlloc(void) {
  RsaKeyContext *key = NULL;
  // The status can be dropped: on failure the call leaves key at NULL, which is then returned.
  RsaKeyContextCreate(&key);
  return key;
}

void RsaKeyFree(RsaKeyContext *key) {
  if (key != NULL) {
    // This nulls only the local parameter.
    RsaKeyContextDestroy(&key, NULL);
  }
}

// The record field a tag selects, or null for an unknown tag.
static BigNum **ComponentField(RsaKeyContext *key, UINT32 tag) {
  switch (tag) {
    case RSA_COMPONENT_N:
      return &key->n;
    case RSA_COMPONENT_E:
      return &key->e;
    case RSA_COMPONENT_D:
      return &key->d;
    case RSA_COMPONENT_P:
      return &key->p;
    case RSA_COMPONENT_Q:
      return &key->q;
    case RSA_COMPONENT_DP:
      return &key->dP;
    case RSA_COMPONENT_DQ:
      return &key->dQ;
    case RSA_COMPONENT_QINV:
      return &key->qInv;
    default:
      return NULL;
  }
}

BOOLEAN RsaKeySetComponent(RsaKeyContext *key, UINT32 tag, CONST UINT8 *bytes, INT32 length) {
  if (key == NULL) {
    return FALSE;
  }
  BigNum **field = ComponentField(key, tag);
  if (field == NULL) {
    return FALSE;
  }
  BigNumReleaseIfHeld(field, NULL);
  if (BigNumFromBytes(bytes, length, field, NULL) != CRYPT_SUCCESS) {
    return FALSE;
  }
  if (tag != RSA_COMPONENT_P && tag != RSA_COMPONENT_Q) {
    return TRUE;
  }
#if FIV_LEAN
  // The lean build keeps the primes without their Montgomery contexts:
  // nothing reads them (the verify sets only n and e), and they would take
  // the Montgomery setup and the modular inverse, 1 KB, into its image.
  return TRUE;
#else
  // The old context holds a copy of the old prime: destroy it (its numbers
  // are wiped) rather than leave that secret in released memory.
  MontgomeryContext **mont = tag == RSA_COMPONENT_P ? &key->montP : &key->montQ;
  MontgomeryContextDestroy(mont, NULL);
  return MontgomeryContextCreate(mont, *field, NULL) == CRYPT_SUCCESS;
#endif
}
