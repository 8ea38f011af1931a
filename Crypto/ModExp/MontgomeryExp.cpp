// SPDX-License-Identifier: BSD-2-Clause-Patent
// Left-to-right sliding-window exponentiation in Montgomery form.
#include "Crypto/ModExp/ExpModSteps.h"
#include "Crypto/ModExp/ModExp.h"
#include "Crypto/ModExp/Montgomery.h"

// Computes base^exponent modulo an odd number with few multiplications, by handling several
// exponent bits at once. BigNumExpModMontgomery prepares a context on the stack and hands it to
// MontgomeryExpWindow, which builds a table of odd powers, scans the exponent from the top bit
// down and converts the accumulator back. The working records sit in one WindowState, zeroed first
// and released at the end whatever the outcome. The largest window, 6 bits, needs 2^5 = 32 odd
// powers, which is the table's capacity.
#define MONTGOMERY_TABLE_SLOTS 32

CRYPT_STATUS BigNumModKeepSign(CONST BigNum *x, CONST BigNum *m, BigNum **result,
                               BigNumPool *pool) {
  if (result == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  *result = NULL;
  BigNum *remainder = NULL, *quotient = NULL;
  CRYPT_STATUS status = BigNumAcquire(&remainder, pool);
  if (status == CRYPT_SUCCESS) status = BigNumAcquire(&quotient, pool);
  if (status == CRYPT_SUCCESS) status = BigNumDivMod(quotient, x, m, remainder, pool);
  BigNumReleaseIfHeld(&quotient, pool);
  if (status != CRYPT_SUCCESS) {
    BigNumReleaseIfHeld(&remainder, pool);
    return status;
  }
  remainder->negative = x->negative;
  *result = remainder;
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumMulNew(CONST BigNum *a, CONST BigNum *b, BigNum **result, BigNumPool *pool) {
  if (result == NULL) {
    return CRYPT_E_INVALID_ARG;
  }
  CRYPT_STATUS status = BigNumAcquire(result, pool);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  // On failure the record stays in *result; for a WindowState field, ReleaseWindowState then picks
  // it up.
  return BigNumMul(*result, a, b);
}

// A wider window means fewer products in the scan but doubles the table: 100 bits give w = 4 and 8
// entries, 2048 bits give w = 6 and 32. A size above 6 would overrun MONTGOMERY_TABLE_SLOTS.
UINT32 MontgomeryWindowSize(UINT32 bits) {
  if (bits >= 672) return 6;
  if (bits >= 240) return 5;
  if (bits >= 80) return 4;
  if (bits >= 24) return 3;
  return 2;
}

// Everything one exponentiation holds; released together on every path.
typedef struct {
  BigNum *scratch;
  BigNum *accumulator;
  // Used twice: for base^2 while the table is built, then for the final product.
  BigNum *x;
  BigNum *table[MONTGOMERY_TABLE_SLOTS];  // entry i: base^(2i+1) in Montgomery form
  UINT32 tableSize;
} WindowState;

static void ReleaseWindowState(WindowState *s, BigNumPool *pool) {
  BigNumReleaseIfHeld(&s->accumulator, pool);
  BigNumReleaseIfHeld(&s->x, pool);
  BigNumReleaseIfHeld(&s->scratch, pool);
  // Entries not yet built are still null from the initial zeroing, so a half-built table can be
  // released too.
  for (UINT32 i = 0; i < s->tableSize; ++i) {
    BigNumReleaseIfHeld(&s->table[i], pool);
  }
}

// The odd powers base^1, base^3, ..., base^(2^w - 1), in Montgomery form.
static CRYPT_STATUS BuildTable(CONST MontgomeryContext *context, CONST BigNum *base, WindowState *s,
                               BigNumPool *pool) {
  CONST BigNum *m = context->modulus;
  CRYPT_STATUS status = BigNumMulNew(base, context->radix, &s->x, pool);  // base * R, any size
  if (status == CRYPT_SUCCESS) status = BigNumModKeepSign(s->x, m, &s->table[0], pool);
  // The square needs an operand below m, so x takes the reduced value in place of base * R.
  if (status == CRYPT_SUCCESS) status = BigNumCopy(s->x, s->table[0]);
  if (status == CRYPT_SUCCESS) status = MontgomerySqr(context, s->x, s->scratch);  // base^2
  for (UINT32 i = 1; status == CRYPT_SUCCESS && i < s->tableSize; ++i) {
    status = BigNumDuplicate(s->table[i - 1], &s->table[i], pool);
    // Entry i is entry i - 1 times base^2: base^3 gives base^5 at i = 2. The product's R^-1
    // cancels the extra R, so the entry stays in Montgomery form.
    if (status == CRYPT_SUCCESS) status = MontgomeryMul(context, s->table[i], s->x, s->scratch);
  }
  // Released here because MontgomeryExpWindow later has BigNumMulNew put a new record in this
  // slot.
  if (status == CRYPT_SUCCESS) status = BigNumRelease(&s->x, pool);
  return status;
}

// One window starting at bit i (set): its odd value v and length, at most w
// bits, never reaching bit 0 unless it starts at bit w - 1 or below.
static void ReadWindow(CONST BigNum *exponent, INT32 i, UINT32 w, UINT32 *value, UINT32 *length) {
  UINT32 v = 1, l = 1;
  if (i > 0) {
    // The span never runs past bit 0. With w = 4, a start at bit 3 reads down to bit 0, while a
    // start at bit 2 reads bits 2 and 1 and leaves bit 0 for the next window.
    UINT32 span = (UINT32)i + 1 >= w ? w : (UINT32)i;
    for (UINT32 j = 1; j < span; ++j) {
      UINT32 bit = BigNumTestBit(exponent, (UINT32)i - j);
      v = 2 * v + bit;
      // Remembers where the last 1 was. With w = 4, bits 1010 give v = 10 and l = 3, and the shift
      // by 1 leaves 5; the value must be odd because the table holds only odd powers.
      if (bit) l = j + 1;
    }
    v >>= span - l;  // drop the zeros after the window's last 1
  }
  *value = v;
  *length = l;
}

// The accumulator holds base to the exponent bits consumed so far. For 13 = 1101 and w = 2, window
// 11 gives base^3, the 0 bit squares it to base^6, and the last 1 squares to base^12 and
// multiplies to base^13.
static CRYPT_STATUS ScanExponent(CONST MontgomeryContext *context, CONST BigNum *exponent,
                                 UINT32 bits, UINT32 w, WindowState *s) {
  CRYPT_STATUS status = CRYPT_SUCCESS;
  // Signed, since the scan ends when i drops to -1.
  INT32 i = (INT32)bits - 1;
  while (status == CRYPT_SUCCESS && i >= 0) {
    if (!BigNumTestBit(exponent, (UINT32)i)) {
      status = MontgomerySqr(context, s->accumulator, s->scratch);
      --i;
      continue;
    }
    UINT32 value, length;
    ReadWindow(exponent, i, w, &value, &length);
    for (UINT32 k = 0; status == CRYPT_SUCCESS && k < length; ++k) {
      status = MontgomerySqr(context, s->accumulator, s->scratch);
    }
    if (status == CRYPT_SUCCESS) {
      // Odd value v is in slot (v - 1) / 2: 1 in slot 0, 63 in slot 31.
      status = MontgomeryMul(context, s->accumulator, s->table[(value - 1) / 2], s->scratch);
    }
    i -= (INT32)length;
  }
  return status;
}

CRYPT_STATUS MontgomeryExpWindow(CONST MontgomeryContext *context, CONST BigNum *base,
                                 CONST BigNum *exponent, BigNum **result, BigNumPool *pool) {
  CONST UINT32 bits = BigNumBitLength(exponent);
  CONST UINT32 w = MontgomeryWindowSize(bits);
  WindowState s;
  FillBytes(&s, 0, (INT32)sizeof(s));
  // Set before the first step that can fail, since ReleaseWindowState relies on it to find the
  // table entries.
  s.tableSize = (UINT32)1 << (w - 1);

  CRYPT_STATUS status = MontgomeryScratchCreate(&s.scratch, context, pool);
  // The accumulator starts as R mod m, the Montgomery form of 1.
  if (status == CRYPT_SUCCESS)
    status = BigNumModKeepSign(context->radix, context->modulus, &s.accumulator, pool);
  if (status == CRYPT_SUCCESS) status = BuildTable(context, base, &s, pool);
  if (status == CRYPT_SUCCESS) status = ScanExponent(context, exponent, bits, w, &s);
  // Out of Montgomery form: times R^-1, reduced.
  if (status == CRYPT_SUCCESS)
    status = BigNumMulNew(s.accumulator, context->radixInverse, &s.x, pool);
  // Both factors are below m, but their product can reach almost m^2, hence this last division.
  if (status == CRYPT_SUCCESS) status = BigNumModKeepSign(s.x, context->modulus, result, pool);
  ReleaseWindowState(&s, pool);
  return status;
}

CRYPT_STATUS BigNumExpModMontgomery(CONST BigNum *base, CONST BigNum *exponent,
                                    CONST BigNum *modulus, BigNum **result, BigNumPool *pool) {
  EXPMOD_STEP(ExpModStep::kMontgomeryEntry);
  if (modulus->used == 0 || (modulus->limbs[0] & 1) == 0) {
    return CRYPT_E_BAD_MODULUS;
  }
  MontgomeryContext context;
  CRYPT_STATUS status = MontgomeryContextInit(&context, modulus, pool);
  if (status == CRYPT_SUCCESS) {
    status = MontgomeryExpWindow(&context, base, exponent, result, pool);
  }
  // Also correct after a failed Init, which leaves the number fields null.
  MontgomeryContextClear(&context, pool);
  return status;
}
