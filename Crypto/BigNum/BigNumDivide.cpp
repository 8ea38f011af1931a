// SPDX-License-Identifier: BSD-2-Clause-Patent
// Long division on 64-bit limbs: the Handbook of Applied Cryptography,
// Algorithm 14.20, with base b = 2^64. Step numbers below are HAC's.
#include "Crypto/BigNum/BigNumInternal.h"
#include "Crypto/BigNum/LimbArithmetic.h"

// ---- 128-by-64 division for the quotient estimate ----

// Two-digit divisor on 32-bit digits, normalized (top bit of dh set).
typedef struct {
  UINT64 dh, dl;
} DigitDivisor;

// One quotient digit of the window (w2, w1, w0) divided by the divisor,
// where (w2, w1) < divisor: estimated from the top two digits, corrected
// against the whole divisor, and multiplied out. Returns the digit and
// leaves the two-digit remainder in *remainder.
static UINT64 DivideWindow(UINT64 w21, UINT64 w0, CONST DigitDivisor *d, UINT64 *remainder) {
  UINT64 w2 = w21 >> 32;
  UINT64 q = w2 == d->dh ? 0xFFFFFFFFull : w21 / d->dh;
  // q * divisor as a 64-bit high part and a 32-bit low digit.
  for (;;) {
    UINT64 pl = q * d->dl;
    UINT64 ph = q * d->dh + (pl >> 32);
    UINT64 plo = pl & 0xFFFFFFFFull;
    if (ph > w21 || (ph == w21 && plo > w0)) {
      --q;
      continue;
    }
    // The remainder is below the divisor, so it fits in two digits.
    UINT64 borrow = w0 < plo ? 1 : 0;
    UINT64 low = (w0 - plo) & 0xFFFFFFFFull;
    UINT64 high = w21 - ph - borrow;
    *remainder = (high << 32) | low;
    return q;
  }
}

UINT64 EstimateQuotientLimbDigits(UINT64 hi, UINT64 lo, UINT64 d) {
  if (hi == 0) {
    return lo / d;
  }
  // Normalize. hi < d means hi has no more significant bits than d, so no
  // bit leaves hi: the dividend's further top word is always zero.
  UINT32 shift = 64 - BitLength64(d);
  if (shift != 0) {
    hi = (hi << shift) | (lo >> (64 - shift));
    lo <<= shift;
    d <<= shift;
  }
  DigitDivisor divisor = {d >> 32, d & 0xFFFFFFFFull};
  // Dividend digits u3 u2 u1 u0 (hi = u3:u2, lo = u1:u0); hi < d keeps each
  // window's top two digits below the divisor.
  UINT64 remainder;
  UINT64 q1 = DivideWindow(hi, lo >> 32, &divisor, &remainder);
  UINT64 q0 = DivideWindow(remainder, lo & 0xFFFFFFFFull, &divisor, &remainder);
  return (q1 << 32) | q0;
}

#if LIMB_QUOTIENT_NATIVE
UINT64 EstimateQuotientLimbNative(UINT64 hi, UINT64 lo, UINT64 d) {
  return LimbQuotient(hi, lo, d);
}
#endif

UINT64 EstimateQuotientLimb(UINT64 hi, UINT64 lo, UINT64 d) {
#if LIMB_QUOTIENT_NATIVE
  return LimbQuotient(hi, lo, d);
#else
  return EstimateQuotientLimbDigits(hi, lo, d);
#endif
}

// ---- The division ----

// True when q * (y1 * b + y0) > (r2, r1, r0), all exact.
static BOOLEAN EstimateTooLarge(UINT64 q, UINT64 y1, UINT64 y0, UINT64 r2, UINT64 r1, UINT64 r0) {
  UINT64 p0h, p0l, p1h, p1l;
  LimbProduct(q, y0, &p0h, &p0l);
  LimbProduct(q, y1, &p1h, &p1l);
  UINT64 carry = 0;
  UINT64 mid = AddWithCarry(p1l, p0h, &carry);
  UINT64 top = p1h + carry;
  if (top != r2) return top > r2;
  if (mid != r1) return mid > r1;
  return p0l > r0;
}

// R[j..j+t] -= q * Y[0..t]; returns the carry still owed by R[j+t+1].
static UINT64 SubtractMultiple(UINT64 *r, CONST UINT64 *y, UINT32 t, UINT64 q) {
  UINT64 carry = 0;
  for (UINT32 k = 0; k <= t; ++k) {
    UINT64 high, low;
    LimbProduct(q, y[k], &high, &low);
    low += carry;
    high += low < carry ? 1 : 0;
    UINT64 borrow = r[k] < low ? 1 : 0;
    r[k] -= low;
    carry = high + borrow;
  }
  return carry;
}

// R[j..j+t] += Y[0..t]; returns the carry into R[j+t+1].
static UINT64 AddBack(UINT64 *r, CONST UINT64 *y, UINT32 t) {
  UINT64 carry = 0;
  for (UINT32 k = 0; k <= t; ++k) {
    r[k] = AddWithCarry(r[k], y[k], &carry);
  }
  return carry;
}

// HAC 14.20 step 3: quotient limbs n - t - 1 down to 0, on normalized R
// (n + 1 limbs) and Y (t + 1 limbs). Each estimate comes from R's top two
// limbs and Y's top limb (3.1), is lowered while it times Y's top two limbs
// exceeds R's top three (3.2), and is multiplied out and subtracted (3.3);
// an estimate still one too large leaves R negative and is undone by adding
// Y back once (3.4). R[i] <= Y[t] holds at every step, so the estimate fits
// in a limb.
static void DivideLimbs(UINT64 *quotient, UINT64 *r, CONST UINT64 *y, UINT32 n, UINT32 t) {
  CONST UINT64 yTop = y[t];
  CONST UINT64 ySecond = t > 0 ? y[t - 1] : 0;
  for (UINT32 i = n; i > t; --i) {
    UINT32 j = i - t - 1;
    // Equality needs no division: the estimate is then b - 1.
    UINT64 q = r[i] == yTop ? ~(UINT64)0 : EstimateQuotientLimb(r[i], r[i - 1], yTop);
    UINT64 r2 = i >= 2 ? r[i - 2] : 0;
    while (EstimateTooLarge(q, yTop, ySecond, r[i], r[i - 1], r2)) {
      --q;
    }
    UINT64 owed = SubtractMultiple(r + j, y, t, q);
    UINT64 before = r[i];
    r[i] -= owed;
    if (before < owed) {
      // The estimate was still one too large: add one divisor back.
      r[i] += AddBack(r + j, y, t);
      --q;
    }
    quotient[j] = q;
  }
}

// Shifts r (holding |x|) and the working divisor left until the divisor's
// top limb has its highest bit set (HAC 14.20 note 14.23).
static CRYPT_STATUS Normalize(BigNum *r, BigNum *divisor, UINT32 *shift) {
  *shift = 64 - BitLength64(divisor->limbs[divisor->used - 1]);
  CRYPT_STATUS status = BigNumShiftLeft(r, *shift);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  return BigNumShiftLeft(divisor, *shift);
}

// q := `limbs` zero limbs, room made without keeping its value.
static CRYPT_STATUS ZeroQuotient(BigNum *q, UINT32 limbs) {
  CRYPT_STATUS status = BigNumGrowNoCopy(q, limbs);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  q->used = limbs;
  // Cannot fail: the limb array is present.
  (void)FillBytesChecked(q->limbs, 0, (INT32)(limbs * sizeof(UINT64)));
  return CRYPT_SUCCESS;
}

// HAC 14.20 step 2: while R >= Y * b^(n - t), subtract it and count one in
// Q[n - t]. After normalization that happens at most once, so it is tested
// once. The multiple T lives in a temporary from the pool.
static CRYPT_STATUS SubtractTopMultiple(BigNum *q, BigNum *r, CONST BigNum *divisor, UINT32 n,
                                        UINT32 t, BigNumPool *pool) {
  BigNum *shifted = NULL;
  CRYPT_STATUS status = BigNumAcquireFor(&shifted, n + 1, pool);
  for (UINT32 k = t + 1; status == CRYPT_SUCCESS && k-- > 0;) {
    status = BigNumSetLimb(shifted, n - t + k, divisor->limbs[k]);
  }
  if (status == CRYPT_SUCCESS && BigNumCompareMagnitude(r, shifted) >= 0) {
    // Cannot fail: r >= shifted was just tested.
    (void)BigNumSubMagnitude(r, shifted);
    q->limbs[n - t] += 1;
  }
  BigNumReleaseIfHeld(&shifted, pool);
  return status;
}

// The division proper, on normalized r (n + 1 limbs) and divisor (t + 1
// limbs). When normalization carried bits into a new top limb of r, that
// limb is below 2^63 <= Y[t], so R < Y * b^(n - t) and Q[n - t] is 0: the
// quotient then has n - t limbs, and no multiple Y * b^(n - t) is formed or
// subtracted (HAC 14.20 step 2). That keeps an 8192-limb dividend, whose
// normalized form may briefly hold 8193 limbs, within the 8192-limb bound
// for the quotient and the multiple.
static CRYPT_STATUS DivideNormalized(BigNum *q, BigNum *r, CONST BigNum *divisor,
                                     BOOLEAN topLimbCarried, BigNumPool *pool) {
  UINT32 n = r->used - 1;
  UINT32 t = divisor->used - 1;
  CRYPT_STATUS status = ZeroQuotient(q, topLimbCarried ? n - t : n - t + 1);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  if (!topLimbCarried) {
    status = SubtractTopMultiple(q, r, divisor, n, t, pool);
    if (status != CRYPT_SUCCESS) {
      return status;
    }
  }
  // Subtracting the top multiple may have lowered R's top limbs to zero and
  // trimmed them; the partial remainder keeps n + 1 limbs while the
  // quotient limbs are formed.
  r->used = n + 1;
  DivideLimbs(q->limbs, r->limbs, divisor->limbs, n, t);
  BigNumTrim(q);
  r->used = t + 1;  // the limbs above t are zero by now
  BigNumTrim(r);
  return CRYPT_SUCCESS;
}

CRYPT_STATUS BigNumDivMod(BigNum *q, CONST BigNum *x, CONST BigNum *y, BigNum *r,
                          BigNumPool *pool) {
  if (y->used == 0) {
    return CRYPT_E_DIVIDE_BY_ZERO;
  }
  CRYPT_STATUS status = BigNumCopyMagnitude(r, x);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  if (BigNumCompareMagnitude(x, y) < 0) {
    return BigNumSetWord(q, 0);  // r already holds the remainder
  }
  BigNum *divisor = NULL;  // Y, the normalized working copy of y
  status = BigNumDuplicate(y, &divisor, pool);
  if (status != CRYPT_SUCCESS) {
    return status;
  }
  UINT32 shift = 0;
  status = Normalize(r, divisor, &shift);
  if (status == CRYPT_SUCCESS) {
    status = DivideNormalized(q, r, divisor, r->used > x->used, pool);
  }
  if (status == CRYPT_SUCCESS) {
    status = BigNumShiftRight(r, shift);  // undoes the normalization
  }
  BigNumReleaseIfHeld(&divisor, pool);
  return status;
}
