// SPDX-License-Identifier: BSD-2-Clause-Patent
// The multi-precision integer library: number records and their optional
// free list, limb and bit access, byte conversion, addition, subtraction,
// comparison, shifts, long division, and the multiply and square entry
// points with their kernels.
//
// A BigNum is sign and magnitude: `used` 64-bit limbs, least significant
// first. Every operation keeps the record normalized (no zero top limb; zero
// is used == 0) and relies on it. A record never holds more than 8192
// significant limbs; every request for more fails with CRYPT_E_TOO_LARGE.
//
// Ownership: an operation that creates a record takes the address of the
// caller's pointer and stores into it (only on success, unless stated);
// BigNumRelease takes that address again and nulls it. Operations that take
// or give back records carry, last, the address of a BigNumPool variable or
// null. All memory comes from AllocateFromPool and goes back through
// ReleaseBuffer.
#ifndef CRYPTO_BIGNUM_BIGNUM_H_
#define CRYPTO_BIGNUM_BIGNUM_H_

#include "Crypto/CryptStatus.h"
#include "Crypto/FillBytes.h"

#define BIGNUM_MAX_LIMBS 8192u
#define BIGNUM_LIMB_BITS 64u
// The longest byte string that fits in BIGNUM_MAX_LIMBS limbs.
#define BIGNUM_MAX_BYTES 65535

typedef struct BigNum {
  UINT64 *limbs;        // limb array, least significant first; null until first grown
  UINT32 capacity;      // limbs allocated in `limbs`
  UINT32 used;          // significant limbs; 0 is the value zero
  INT32 negative;       // 0 for zero or positive, 1 for negative
  struct BigNum *next;  // link while the record lies in a pool
} BigNum;

// Head of a singly linked list of spare records (null: empty). A pooled
// record keeps its limb array, capacity and old contents.
typedef BigNum *BigNumPool;

// ---- Records (constructors, release, growth) ----

// A zero record in *out: the pool's head if the pool is non-empty (keeping
// its limbs and capacity), else a new record with no storage. On failure
// *out is null and the status is CRYPT_E_OUT_OF_MEMORY; a null `out` gives
// CRYPT_E_INVALID_ARG.
CRYPT_STATUS BigNumAcquire(BigNum **out, BigNumPool *pool);

// A zero record with room for `limbs` limbs in *out: of the pool's records
// with that room, the one with the least (keeping its limbs), else what
// BigNumAcquire gives, grown to `limbs`. So a caller that releases and
// acquires records in a changing order still reuses their arrays. Statuses
// as BigNumAcquire and BigNumGrowNoCopy (CRYPT_E_TOO_LARGE past 8192
// limbs); on failure *out is null and the pool holds what it held.
CRYPT_STATUS BigNumAcquireWithRoom(BigNum **out, UINT32 limbs, BigNumPool *pool);

// A record for a value of at most `limbs` limbs, where the caller knows the
// size: the pooled record that fits best in the lean build (FIV_LEAN), whose
// verify call reuses one pool of records across its two RSA checks and
// whose releases leave small records at the pool's head when a large one is
// wanted; the pool's head (BigNumAcquire) in the others, as the Parts take
// it. A library and the libraries it calls are built alike.
static inline CRYPT_STATUS BigNumAcquireFor(BigNum **out, UINT32 limbs, BigNumPool *pool) {
#if FIV_LEAN
  return BigNumAcquireWithRoom(out, limbs, pool);
#else
  (void)limbs;
  return BigNumAcquire(out, pool);
#endif
}

// Gives *slot to the pool (limbs untouched), or without a pool wipes all
// `capacity` limbs and releases the array and the record. *slot becomes null.
// A null slot or *slot gives CRYPT_E_INVALID_ARG and changes nothing.
CRYPT_STATUS BigNumRelease(BigNum **slot, BigNumPool *pool);

// Releases every record of the pool as BigNumRelease does without one (all
// `capacity` limbs wiped, the array and the record released); the pool is
// left empty. A null pool or an empty one releases nothing.
void BigNumPoolRelease(BigNumPool *pool);

// Room for at least n limbs, keeping the value. A new array has n + 3 limbs;
// the old one is released without wiping. n > 8192 gives CRYPT_E_TOO_LARGE.
CRYPT_STATUS BigNumGrow(BigNum *a, UINT32 n);

// Room for at least n limbs; when new storage is needed (n + 1 limbs) the
// value is dropped (used 0, sign untouched).
CRYPT_STATUS BigNumGrowNoCopy(BigNum *a, UINT32 n);

// a := 0 with the sign flag cleared; storage stays.
CRYPT_STATUS BigNumSetZero(BigNum *a);
// a := w with the sign flag cleared.
CRYPT_STATUS BigNumSetWord(BigNum *a, UINT64 w);
// A new record holding w; *out is written only on success.
CRYPT_STATUS BigNumNewFromWord(UINT64 w, BigNum **out, BigNumPool *pool);
// dst := |src|, sign cleared. dst may be src.
CRYPT_STATUS BigNumCopyMagnitude(BigNum *dst, CONST BigNum *src);
// dst := src, sign included (copy between distinct records).
CRYPT_STATUS BigNumCopy(BigNum *dst, CONST BigNum *src);
// A new record equal to src in *out; null on failure.
CRYPT_STATUS BigNumDuplicate(CONST BigNum *src, BigNum **out, BigNumPool *pool);

// Releases *slot if it holds a record: for clean-up paths where a temporary
// may never have been made.
static inline void BigNumReleaseIfHeld(BigNum **slot, BigNumPool *pool) {
  if (*slot != NULL) {
    BigNumRelease(slot, pool);
  }
}

// Lowers `used` while the top limb is zero, restoring the normalized form
// after a caller has written limbs[0..used) itself (a reduction writing
// into a record's array).
static inline void BigNumTrim(BigNum *a) {
  while (a->used > 0 && a->limbs[a->used - 1] == 0) {
    a->used--;
  }
}

// ---- Limb and bit access ----

// Limb i, or 0 at or beyond `used`.
UINT64 BigNumGetLimb(CONST BigNum *a, UINT32 i);
// Limb i := w, extending (zero-filling any gap) or trimming `used`. A zero
// above `used` changes nothing. The sign is never touched.
CRYPT_STATUS BigNumSetLimb(BigNum *a, UINT32 i, UINT64 w);
// 1 if bit i of the magnitude is set, else 0 (bits beyond the value read 0).
UINT32 BigNumTestBit(CONST BigNum *a, UINT32 i);
// Number of significant bits of the magnitude; 0 for zero.
UINT32 BigNumBitLength(CONST BigNum *a);
UINT32 BitLength64(UINT64 w);
UINT32 BitLength32(UINT32 w);

// ---- Big-endian bytes ----

// A new non-negative record holding bytes[0..len). len < 0 gives
// CRYPT_E_TOO_LARGE, as do more than 65,535 bytes. If the record was made but
// could not grow, that zero record stays in *out for the caller to release.
CRYPT_STATUS BigNumFromBytes(CONST UINT8 *bytes, INT32 len, BigNum **out, BigNumPool *pool);
// The number bytes[0..len) as (len + 7) / 8 limbs, least significant
// first, written to limbs[0..(len + 7) / 8); returns how many of them are
// significant (the `used` of a normalized record). len is at most 65,535
// (the record's bound); nothing is allocated, for callers that hold the
// limbs themselves (the modulus screen of a key file).
UINT32 BigNumLimbsFromBytes(CONST UINT8 *bytes, UINT32 len, UINT64 *limbs);
// With a null `out`: *len := bytes needed (0 for zero). Otherwise writes the
// magnitude right-aligned into exactly *len bytes, zero-padded in front;
// CRYPT_E_BUFFER_TOO_SMALL (nothing written) when *len is below the need.
CRYPT_STATUS BigNumToBytes(CONST BigNum *a, UINT8 *out, INT32 *len);

// ---- Compare, add, subtract, shift (in place on the first operand) ----

// -1, 0 or 1 as |a| <, =, > |b|.
INT32 BigNumCompareMagnitude(CONST BigNum *a, CONST BigNum *b);
// |a| := |a| + |b|; a's sign unchanged. b may be a.
CRYPT_STATUS BigNumAddMagnitude(BigNum *a, CONST BigNum *b);
// |a| := |a| - |b| for |a| >= |b|; a's sign unchanged. Always CRYPT_SUCCESS.
CRYPT_STATUS BigNumSubMagnitude(BigNum *a, CONST BigNum *b);
// a := a + b and a := a - b, signed. A zero made by subtracting equal
// magnitudes keeps a's flag. The pool serves one temporary.
CRYPT_STATUS BigNumAdd(BigNum *a, CONST BigNum *b, BigNumPool *pool);
CRYPT_STATUS BigNumSub(BigNum *a, CONST BigNum *b, BigNumPool *pool);
// |a| := |a| * 2^n; sign unchanged.
CRYPT_STATUS BigNumShiftLeft(BigNum *a, UINT32 n);
// |a| := floor(|a| / 2^n); sign unchanged. Always CRYPT_SUCCESS.
CRYPT_STATUS BigNumShiftRight(BigNum *a, UINT32 n);

// ---- Long division ----

// q := floor(|x| / |y|), r := |x| mod |y|, both normalized; q, x, y and r
// are four distinct records and x, y are not modified. r's flag is cleared;
// q's flag is cleared when |x| < |y| and not written otherwise. A zero y
// gives CRYPT_E_DIVIDE_BY_ZERO with q and r untouched. Two temporaries come
// from and go back to the pool.
CRYPT_STATUS BigNumDivMod(BigNum *q, CONST BigNum *x, CONST BigNum *y, BigNum *r, BigNumPool *pool);
// floor((hi * 2^64 + lo) / d) for hi < d.
UINT64 EstimateQuotientLimb(UINT64 hi, UINT64 lo, UINT64 d);
// The two ways of computing it: schoolbook division on 32-bit digits (the
// one used where no 128-bit division exists, such as IA32), and the
// processor's 128-by-64 division where it has one (X64: LimbProduct.h).
UINT64 EstimateQuotientLimbDigits(UINT64 hi, UINT64 lo, UINT64 d);
#if defined(__x86_64__)
UINT64 EstimateQuotientLimbNative(UINT64 hi, UINT64 lo, UINT64 d);
#endif

// ---- Multiplication ----
// The result record must differ from the operands; operands may be the same
// record. The routing entries and schoolbook kernels compute the product
// modulo 2^(64 * resultLimbs), write exactly limbs 0..resultLimbs-1 (none
// when an operand is zero) and replace the result's array only when its
// capacity is too small.

// r := a * b with sign (a square, sign 0, when a and b are one record). The
// sign is set even when the product fails.
CRYPT_STATUS BigNumMul(BigNum *r, CONST BigNum *a, CONST BigNum *b);
// r := |a| * |b|; r's sign flag is not set.
CRYPT_STATUS BigNumMulMagnitude(BigNum *r, CONST BigNum *a, CONST BigNum *b);
// The capacity BigNumMulMagnitude's result takes for operands of these
// sizes: their sum, or (the lean build) for a Karatsuba product the room
// for its scratch too.
UINT32 BigNumProductRoom(UINT32 aLimbs, UINT32 bLimbs);
// r := (|a| * |b|) mod 2^(64 * resultLimbs), through the fastest kernel that
// applies. r's `used` is cleared first, so a failed product reads as zero.
CRYPT_STATUS BigNumMulLow(BigNum *r, CONST BigNum *a, CONST BigNum *b, UINT32 resultLimbs);
// r := |a|^2 mod 2^(64 * resultLimbs), likewise.
CRYPT_STATUS BigNumSqrLow(BigNum *r, CONST BigNum *a, UINT32 resultLimbs);
// The column-wise schoolbook kernels; null records give CRYPT_E_INVALID_ARG.
CRYPT_STATUS BigNumMulSchoolbook(BigNum *r, CONST BigNum *a, CONST BigNum *b, UINT32 resultLimbs);
CRYPT_STATUS BigNumSqrSchoolbook(BigNum *r, CONST BigNum *a, UINT32 resultLimbs);
// r := the sum of the column products of |a| * |b| from limb `firstLimb`
// upward, without the columns below and their carries (the limbs below
// firstLimb are zero): the product for firstLimb 0; above, at most the
// product and short of it by less than 2 * firstLimb * 2^(64 * (firstLimb
// + 1)), since limb column s < firstLimb sums at most s + 1 products below
// 2^128. (The IA32 kernel's columns are of 32-bit digits, from digit
// 2 * firstLimb up: it leaves out less.) For the lean build's Barrett
// quotient, which needs only the product's upper half. A null record gives
// CRYPT_E_INVALID_ARG.
CRYPT_STATUS BigNumMulSchoolbookUpper(BigNum *r, CONST BigNum *a, CONST BigNum *b,
                                      UINT32 firstLimb);

// ---- Fixed-size and recursive kernels on bare limb arrays ----

// r[0..16) := a[0..8) * b[0..8), all 16 limbs written. r must not overlap a
// or b; a and b may be the same array. Straight-line code, no failure.
void CombaMul8(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b);
// r[0..16) := a[0..8)^2 with 36 limb products instead of 64.
void CombaSqr8(UINT64 *r, CONST UINT64 *a);

// -1, 0 or 1 as the n-limb number a is below, equal to or above b (n >= 1).
INT32 LimbsCompare(CONST UINT64 *a, CONST UINT64 *b, INT32 n);
// r := a - b mod 2^(64n), returning the borrow (0 or 1); r may be a or b.
// n < 1 touches nothing and returns 0.
UINT64 LimbsSub(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b, INT32 n);
// r := a + b mod 2^(64n), returning the carry; r may be a or b.
UINT64 LimbsAdd(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b, INT32 n);
// r[0..2n) := a * b for n a power of two >= 8, with scratch s of 4n - 32
// limbs (n >= 16; none for n = 8). r, s, a and b must not overlap (a and b
// may be the same array). Cannot fail; checks nothing.
void KaratsubaMul(UINT64 *r, CONST UINT64 *a, CONST UINT64 *b, UINT64 *s, INT32 n);
// r[0..2n) := a^2, likewise.
void KaratsubaSqr(UINT64 *r, CONST UINT64 *a, UINT64 *s, INT32 n);

#endif  // CRYPTO_BIGNUM_BIGNUM_H_
