// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/Rsa/RsaModulusScreen.h"

#include "Crypto/BigNum/LimbProduct.h"

// 2^32 - 1 and 2^32 + 1 factor into these primes: a residue modulo either
// one decides divisibility by each of its factors.
static CONST UINT32 kFactorsOfTwo32Minus1[] = {3, 5, 17, 257, 65537};
static CONST UINT32 kFactorsOfTwo32Plus1[] = {641, 6700417};

// The other odd primes below 256, in groups whose product p is below 2^15.
// n mod p is taken 32-bit digit by 32-bit digit, from the top: with r below
// p and a digit d of halves h and l, r 2^32 + d is r (2^32 mod p) +
// h (2^16 mod p) + l modulo p, and that sum stays below 2^30 + 2^31 + 2^16,
// inside 32 bits. Its remainder then comes from the reciprocal floor(2^32 /
// p), with multiplications only. A group of two has 0 as its third prime.
// Where the 64 x 64 -> 128-bit product is one instruction (X64), a whole
// limb goes in at once instead (TakeLimb), with floor(2^64 / p).
typedef struct {
  UINT32 Product;
  UINT32 Reciprocal;  // floor(2^32 / Product)
  UINT32 TwoTo32;     // 2^32 mod Product
  UINT32 TwoTo16;     // 2^16 mod Product
  UINT32 Primes[3];
#if LIMB_QUOTIENT_NATIVE
  UINT32 TwoTo64;       // 2^64 mod Product
  UINT64 Reciprocal64;  // floor(2^64 / Product)
#endif
} PrimeGroup;

static constexpr PrimeGroup Group(UINT32 a, UINT32 b, UINT32 c = 0) {
  UINT32 product = a * b * (c == 0 ? 1 : c);
  // The product is odd, so floor((2^64 - 1) / p) is floor(2^64 / p).
  return {
    product, (UINT32)(0x100000000ull / product), (UINT32)(0x100000000ull % product),
        0x10000 % product, {a, b, c},
#if LIMB_QUOTIENT_NATIVE
        (UINT32)((~0ull % product + 1) % product), ~0ull / product
#endif
  };
}

static constexpr PrimeGroup kPrimeGroups[] = {
    Group(7, 11, 251), Group(13, 19, 113), Group(23, 241),  Group(29, 239),  Group(31, 233),
    Group(37, 229),    Group(41, 227),     Group(43, 223),  Group(47, 211),  Group(53, 199),
    Group(59, 197),    Group(61, 193),     Group(67, 191),  Group(71, 181),  Group(73, 179),
    Group(79, 173),    Group(83, 167),     Group(89, 163),  Group(97, 157),  Group(101, 151),
    Group(103, 149),   Group(107, 139),    Group(109, 137), Group(127, 131),
};

#define PRIME_GROUP_COUNT (sizeof(kPrimeGroups) / sizeof(kPrimeGroups[0]))

// The table, checked when it is compiled: every product is below 2^15,
// and the groups hold each odd prime below 256 other than
// 3, 5 and 17 (the residue modulo 2^32 - 1 covers those) exactly once.
static constexpr BOOLEAN IsPrime(UINT32 n) {
  for (UINT32 d = 2; d * d <= n; ++d) {
    if (n % d == 0) {
      return FALSE;
    }
  }
  return n >= 2;
}

static constexpr UINT32 TimesInGroups(UINT32 p) {
  UINT32 times = 0;
  for (CONST PrimeGroup &group : kPrimeGroups) {
    for (UINT32 prime : group.Primes) {
      times += (prime == p) ? 1 : 0;
    }
  }
  return times;
}

static constexpr BOOLEAN GroupsAreRight() {
  for (CONST PrimeGroup &group : kPrimeGroups) {
    if (group.Product >= 0x8000) {
      return FALSE;
    }
  }
  for (UINT32 n = 3; n < 256; ++n) {
    BOOLEAN wanted = IsPrime(n) && n != 3 && n != 5 && n != 17;
    if (TimesInGroups(n) != (wanted ? 1u : 0u)) {
      return FALSE;
    }
  }
  return TRUE;
}

static_assert(GroupsAreRight(), "the prime groups cover the odd primes below 256 once");

// The first of `count` primes that divides `residue`, or 0.
static UINT32 FactorOfResidue(UINT32 residue, CONST UINT32 *primes, UINTN count) {
  for (UINTN i = 0; i < count; ++i) {
    if (residue % primes[i] == 0) {
      return primes[i];
    }
  }
  return 0;
}

// n mod (2^32 - 1), where 2^32 is 1: the sum of n's 32-bit digits, folded.
// The sum of at most 2 * 8192 digits stays below 2^46. The result may be
// 2^32 - 1 itself, which every factor divides, as it should.
static UINT32 ResidueModTwo32Minus1(CONST UINT64 *limbs, UINT32 used) {
  UINT64 sum = 0;
  for (UINT32 i = 0; i < used; ++i) {
    sum += (UINT64)(UINT32)limbs[i] + (limbs[i] >> 32);
  }
  while ((sum >> 32) != 0) {
    sum = (sum & 0xFFFFFFFF) + (sum >> 32);
  }
  return (UINT32)sum;
}

#define TWO32_PLUS_1 0x100000001ull

// v mod (2^32 + 1) for v below 2^47: with 2^32 as -1, v is its low word
// minus its high word. That plus 2^32 + 1 lies in (0, 2 * (2^32 + 1)).
static UINT64 ReduceModTwo32Plus1(UINT64 v) {
  UINT64 t = (v & 0xFFFFFFFF) + TWO32_PLUS_1 - (v >> 32);
  return t >= TWO32_PLUS_1 ? t - TWO32_PLUS_1 : t;
}

// n mod (2^32 + 1), where 2^32 is -1: the low 32-bit digits of the limbs
// count plus and the high ones minus. The value lies in [0, 2^32].
static UINT64 ResidueModTwo32Plus1(CONST UINT64 *limbs, UINT32 used) {
  UINT64 low = 0, high = 0;  // each a sum of at most 8192 digits
  for (UINT32 i = 0; i < used; ++i) {
    low += (UINT32)limbs[i];
    high += limbs[i] >> 32;
  }
  UINT64 difference = ReduceModTwo32Plus1(low) + TWO32_PLUS_1 - ReduceModTwo32Plus1(high);
  return ReduceModTwo32Plus1(difference);
}

#if LIMB_QUOTIENT_NATIVE
// One 64-bit limb of halves h and l into r: r 2^64 + limb is r (2^64 mod
// p) + h (2^32 mod p) + l modulo p, a sum below 2^30 + 2^47 + 2^32 < 2^48.
// Its quotient estimate, the top half of sum floor(2^64 / p), is at most
// the true quotient and more than it less one (sum < 2^64), so one
// subtraction ends it as in Remainder.
static PEIM_ALWAYS_INLINE UINT32 TakeLimb(UINT32 r, UINT64 limb, CONST PrimeGroup *group) {
  UINT64 sum = (UINT64)r * group->TwoTo64 + (limb >> 32) * group->TwoTo32 + (UINT32)limb;
  UINT64 quotient, low;
  LimbProduct(sum, group->Reciprocal64, &quotient, &low);
  UINT64 rest = sum - quotient * group->Product;
  return (UINT32)(rest >= group->Product ? rest - group->Product : rest);
}
#else
// x mod p for any 32-bit x, given r = floor(2^32 / p): the quotient
// estimate floor(x r / 2^32) is at most the true quotient and more than it
// less one (r > 2^32 / p - 1 and x < 2^32), so x less that many p lies
// below 2p and one subtraction ends it.
static PEIM_ALWAYS_INLINE UINT32 Remainder(UINT32 x, UINT32 p, UINT32 r) {
  UINT32 quotient = (UINT32)(((UINT64)x * r) >> 32);
  UINT32 rest = x - quotient * p;
  return rest >= p ? rest - p : rest;
}

// One 32-bit digit into a remainder r below the group's product.
static PEIM_ALWAYS_INLINE UINT32 TakeDigit(UINT32 r, UINT32 digit, CONST PrimeGroup *group) {
  UINT32 sum = r * group->TwoTo32 + (digit >> 16) * group->TwoTo16 + (digit & 0xFFFF);
  return Remainder(sum, group->Product, group->Reciprocal);
}
#endif

// The groups are taken GROUP_LANES at a time: each remainder's steps wait
// on one another (two multiplications and a division's worth of
// multiplications per digit), but the lanes' steps do not, so the
// processor overlaps them.
#define GROUP_LANES 4
static_assert(PRIME_GROUP_COUNT % GROUP_LANES == 0, "whole passes of lanes");

// n mod the products of GROUP_LANES groups from `group` on, from the most
// significant digit down, into residues[0..GROUP_LANES).
static void ResiduesModGroups(CONST UINT64 *limbs, UINT32 used, CONST PrimeGroup *group,
                              UINT32 *residues) {
  UINT32 r[GROUP_LANES] = {};
  for (UINT32 i = used; i-- > 0;) {
#if LIMB_QUOTIENT_NATIVE
    for (UINTN lane = 0; lane < GROUP_LANES; ++lane) {
      r[lane] = TakeLimb(r[lane], limbs[i], &group[lane]);
    }
#else
    UINT32 high = (UINT32)(limbs[i] >> 32), low = (UINT32)limbs[i];
    for (UINTN lane = 0; lane < GROUP_LANES; ++lane) {
      r[lane] = TakeDigit(r[lane], high, &group[lane]);
    }
    for (UINTN lane = 0; lane < GROUP_LANES; ++lane) {
      r[lane] = TakeDigit(r[lane], low, &group[lane]);
    }
#endif
  }
  for (UINTN lane = 0; lane < GROUP_LANES; ++lane) {
    residues[lane] = r[lane];
  }
}

// The first prime of a group that divides n, pass by pass.
static UINT32 FactorInPrimeGroups(CONST UINT64 *limbs, UINT32 used) {
  for (UINTN g = 0; g < PRIME_GROUP_COUNT; g += GROUP_LANES) {
    UINT32 residues[GROUP_LANES];
    ResiduesModGroups(limbs, used, &kPrimeGroups[g], residues);
    for (UINTN lane = 0; lane < GROUP_LANES; ++lane) {
      CONST PrimeGroup *group = &kPrimeGroups[g + lane];
      UINT32 factor = FactorOfResidue(residues[lane], group->Primes, group->Primes[2] == 0 ? 2 : 3);
      if (factor != 0) {
        return factor;
      }
    }
  }
  return 0;
}

UINT32 RsaModulusSmallFactor(CONST UINT64 *limbs, UINT32 used) {
  if (used == 0 || (limbs[0] & 1) == 0) {
    return 2;  // zero, or even
  }
  UINT32 factor = FactorOfResidue(ResidueModTwo32Minus1(limbs, used), kFactorsOfTwo32Minus1,
                                  sizeof(kFactorsOfTwo32Minus1) / sizeof(UINT32));
  if (factor != 0) {
    return factor;
  }
  // 2^32 is -1 modulo 2^32 + 1, and so modulo both its factors: never 0.
  UINT64 plus = ResidueModTwo32Plus1(limbs, used);
  if (plus != 0x100000000ull) {
    factor = FactorOfResidue((UINT32)plus, kFactorsOfTwo32Plus1,
                             sizeof(kFactorsOfTwo32Plus1) / sizeof(UINT32));
    if (factor != 0) {
      return factor;
    }
  }
  return FactorInPrimeGroups(limbs, used);
}

// Byte j of the number, counted from the least significant. Only 32-bit
// shifts by a variable count: firmware compilers turn 64-bit ones into
// helper calls.
static PEIM_ALWAYS_INLINE UINT32 ByteAt(CONST UINT64 *limbs, UINT32 j) {
  UINT64 limb = limbs[j >> 3];
  UINT32 half = (j & 4) != 0 ? (UINT32)(limb >> 32) : (UINT32)limb;
  return (half >> ((j & 3) * 8)) & 0xFF;
}

// The number's length in bytes, without leading zeros.
static UINT32 ByteLength(CONST UINT64 *limbs, UINT32 used) {
  while (used > 0 && limbs[used - 1] == 0) {
    --used;
  }
  if (used == 0) {
    return 0;
  }
  UINT32 length = used * 8;
  while (ByteAt(limbs, length - 1) == 0) {
    --length;
  }
  return length;
}

// The big-endian bytes repeat with period p exactly when byte j equals byte
// j + p for every j below length - p, counting from either end.
UINT32 RsaModulusRepeats(CONST UINT64 *limbs, UINT32 used) {
  UINT32 length = ByteLength(limbs, used);
  for (UINT32 period = 1; period <= length / 2; ++period) {
    UINT32 j = 0;
    while (j + period < length && ByteAt(limbs, j) == ByteAt(limbs, j + period)) {
      ++j;
    }
    if (j + period == length) {
      return period;
    }
  }
  return 0;
}

BOOLEAN RsaModulusRefused(CONST UINT64 *limbs, UINT32 used) {
  return RsaModulusSmallFactor(limbs, used) != 0 || RsaModulusRepeats(limbs, used) != 0;
}
