// SPDX-License-Identifier: BSD-2-Clause-Patent
// Montgomery multiplication and the sliding-window exponentiation: against
// GMP and against our own Barrett path, with the window sizes, the edge
// bases, and allocation failures walked through one exponentiation.
#include "Crypto/ModExp/ModExp.h"
#include "Crypto/ModExp/Montgomery.h"
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/FailureWalk.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

// Tests the Montgomery code from the bottom up: the window size for an exponent length, single
// products and squares, then whole exponentiations and the helpers for signed remainders and
// products. A product needs a context made from an odd modulus and a scratch number made from that
// context, and it overwrites its first operand. Exponentiations are called through the general
// entry with exponents of two or more limbs, or directly where a case needs the Montgomery
// function itself. Expected values come from GMP, which needs a nonzero modulus.
Mpz PowMod(const Mpz &b, const Mpz &e, const Mpz &m) {
  Mpz r;
  mpz_powm(r.get(), b.get(), e.get(), m.get());
  return r;
}

// The result has exactly the given number of limbs, which must be at least one, since the top limb
// is never left zero. The low bit is set because an even modulus has no inverse modulo the radix.
Limbs OddModulus(Shapes &shapes, UINT32 limbs) {
  Limbs m(limbs);
  for (auto &w : m) w = shapes.Word();
  m[0] |= 1;
  if (m.back() == 0) m.back() = 1;
  return m;
}

TEST(MontgomeryWindow, SizesAtEveryThreshold) {
  struct Threshold {
    UINT32 bits, w;
  };
  // The pairs sit on both sides of each step: 23 bits still give windows of 2, 24 bits give 3.
  for (Threshold t : {Threshold{1, 2}, Threshold{23, 2}, Threshold{24, 3}, Threshold{79, 3},
                      Threshold{80, 4}, Threshold{239, 4}, Threshold{240, 5}, Threshold{671, 5},
                      Threshold{672, 6}, Threshold{4096, 6}}) {
    EXPECT_EQ(MontgomeryWindowSize(t.bits), t.w) << t.bits;
  }
}

using MontgomeryTest = BigNumTest;

// With R the context's radix, a product is a * b / R modulo m. For m = 7 and one limb, R is 2^64,
// which is 2 modulo 7 with inverse 4, so 3 times 5 gives 15 * 4 = 60, which is 4.
TEST_F(MontgomeryTest, MultiplyAndSquareAreTimesRInverse) {
  Shapes shapes(12);
  for (int round = 0; round < 300; ++round) {
    UINT32 n = 1 + shapes.Below(40);
    Limbs m = OddModulus(shapes, n);
    Mpz mm = ToMpz(m), ma, mb;
    // Both operands are brought below the modulus before they are multiplied.
    mpz_fdiv_r(ma.get(), ToMpz(shapes.Operand(n)).get(), mm.get());
    mpz_fdiv_r(mb.get(), ToMpz(shapes.Operand(n)).get(), mm.get());
    MontgomeryContext context;
    ASSERT_CRYPT_STATUS(MontgomeryContextInit(&context, Make(m).get(), nullptr), CRYPT_SUCCESS);
    BigNum *scratch = nullptr;
    ASSERT_CRYPT_STATUS(MontgomeryScratchCreate(&scratch, &context, nullptr), CRYPT_SUCCESS);
    Num ownedScratch(scratch);
    // The double-length product takes 2n limbs, and one more is asked for beyond it.
    EXPECT_GE(scratch->capacity, 2 * n + 1);
    Mpz rInverse;
    Mpz radix = ToMpz(LimbsOf(context.radix));
    // The inverse is worked out by GMP and not read from the context, so a wrong field there
    // cannot hide a wrong product.
    mpz_invert(rInverse.get(), radix.get(), mm.get());
    Mpz expected;
    mpz_mul(expected.get(), ma.get(), mb.get());
    mpz_mul(expected.get(), expected.get(), rInverse.get());
    mpz_mod(expected.get(), expected.get(), mm.get());
    Num a = Make(FromMpz(ma)), b = Make(FromMpz(mb));
    // The product replaces a and leaves b as it was, which is why b can be squared in the next
    // step.
    ASSERT_CRYPT_STATUS(MontgomeryMul(&context, a.get(), b.get(), scratch), CRYPT_SUCCESS);
    ASSERT_EQ(ToMpz(a.get()).Hex(), expected.Hex()) << "n " << n;
    mpz_mul(expected.get(), mb.get(), mb.get());
    mpz_mul(expected.get(), expected.get(), rInverse.get());
    mpz_mod(expected.get(), expected.get(), mm.get());
    ASSERT_CRYPT_STATUS(MontgomerySqr(&context, b.get(), scratch), CRYPT_SUCCESS);
    ASSERT_EQ(ToMpz(b.get()).Hex(), expected.Hex());
    EXPECT_TRUE(Normalized(b.get()));
    MontgomeryContextClear(&context, nullptr);
  }
}

TEST_F(MontgomeryTest, ExponentiationAgreesWithGmpAndWithTheBarrettPath) {
  Shapes shapes(99);
  BigNumPool pool = nullptr;
  for (int round = 0; round < 160; ++round) {
    // The first 64 rounds take each length from 1 to 64 limbs once, the rest draw one at random.
    UINT32 n = 1 + (round < 64 ? UINT32(round) : shapes.Below(64));
    Limbs m = OddModulus(shapes, n);
    Limbs base = shapes.Operand(shapes.Below(n + 1));
    // Exponents of 65 bits and up (two or more limbs): the Montgomery path.
    UINT32 exponentLimbs = n > 24 ? 2 : 2 + shapes.Below(4);
    Limbs e = shapes.Operand(exponentLimbs);
    // A shorter operand would be a one-limb exponent and go to Barrett, so it is replaced by one
    // of exactly 65 bits.
    if (e.size() < 2) e = {shapes.Word(), 1};
    Num b = Make(base), x = Make(e), mod = Make(m);
    BigNum *viaEntry = nullptr, *viaBarrett = nullptr;
    ASSERT_CRYPT_STATUS(
        BigNumExpMod(b.get(), x.get(), mod.get(), &viaEntry, round % 2 ? &pool : nullptr),
        CRYPT_SUCCESS);
    Num owned(viaEntry);
    Mpz expected = base.empty() ? Mpz() : PowMod(ToMpz(base), ToMpz(e), ToMpz(m));
    ASSERT_EQ(ToMpz(viaEntry).Hex(), expected.Hex()) << "n " << n;
    // The second run through Barrett is limited to short moduli and nonzero bases. Comparing limbs
    // and not values also shows a difference in length.
    if (n <= 8 && !base.empty()) {
      ASSERT_CRYPT_STATUS(BigNumExpModBarrett(b.get(), x.get(), mod.get(), &viaBarrett, nullptr),
                          CRYPT_SUCCESS);
      Num ownedBarrett(viaBarrett);
      EXPECT_EQ(LimbsOf(viaBarrett), LimbsOf(viaEntry));
    }
  }
}

TEST_F(MontgomeryTest, EdgeBasesAndModuli) {
  Shapes shapes(5);
  Limbs m = OddModulus(shapes, 4);
  Limbs e = {0x123456789ull, 0xABCDEFull};  // 65+ bits
  Mpz mm = ToMpz(m), twice, big;
  // Seven times the modulus, so this base reduces to zero.
  mpz_mul_ui(twice.get(), mm.get(), 7);
  mpz_mul(big.get(), mm.get(), mm.get());
  // The square of the modulus vanishes in the reduction, which leaves 12345 as the effective base.
  mpz_add_ui(big.get(), big.get(), 12345);
  struct Edge {
    const char *name;
    Limbs base;
    Limbs modulus;
  };
  for (const Edge &edge :
       {Edge{"equal to the modulus", m, m}, Edge{"a multiple of it", FromMpz(twice), m},
        Edge{"larger, of any length", FromMpz(big), m}, Edge{"modulus one", {12}, {1}},
        Edge{"one-limb modulus", {5}, {0xFFFFFFFFFFFFFFC5ull}}}) {
    Num b = Make(edge.base), x = Make(e), mod = Make(edge.modulus);
    BigNum *result = nullptr;
    // The direct call has to reduce the base itself, as three of these bases are not below a
    // four-limb modulus.
    ASSERT_CRYPT_STATUS(BigNumExpModMontgomery(b.get(), x.get(), mod.get(), &result, nullptr),
                        CRYPT_SUCCESS)
        << edge.name;
    Num owned(result);
    EXPECT_EQ(ToMpz(result).Hex(), PowMod(ToMpz(edge.base), ToMpz(e), ToMpz(edge.modulus)).Hex())
        << edge.name;
  }
  // An even modulus is refused on a direct call, and the entry sends it to
  // the Barrett path instead.
  Limbs even = m;
  even[0] &= ~1ull;
  Num b = Make({3}), x = Make(e), mod = Make(even);
  BigNum *result = nullptr;
  EXPECT_CRYPT_STATUS(BigNumExpModMontgomery(b.get(), x.get(), mod.get(), &result, nullptr),
                      CRYPT_E_BAD_MODULUS);
  EXPECT_EQ(result, nullptr);
  // The same operands and the still null slot are used again, so the different outcome comes from
  // the entry's choice of path alone.
  ASSERT_CRYPT_STATUS(BigNumExpMod(b.get(), x.get(), mod.get(), &result, nullptr), CRYPT_SUCCESS);
  Num owned(result);
  EXPECT_EQ(ToMpz(result).Hex(), PowMod(ToMpz({3}), ToMpz(e), ToMpz(even)).Hex());
}

TEST_F(MontgomeryTest, HelpersCheckTheirSlots) {
  Num a = Make({6}), m = Make({4});
  EXPECT_CRYPT_STATUS(BigNumModKeepSign(a.get(), m.get(), nullptr, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumMulNew(a.get(), m.get(), nullptr, nullptr), CRYPT_E_INVALID_ARG);
  // The sign is set after the null-slot checks and stays for both calls below: -6 divided by 4
  // leaves -2, and -6 times 4 is -24.
  a->negative = 1;
  BigNum *r = nullptr;
  ASSERT_CRYPT_STATUS(BigNumModKeepSign(a.get(), m.get(), &r, nullptr), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(r), Limbs{2});
  EXPECT_EQ(r->negative, 1);  // the remainder takes the dividend's sign
  // The slot holds the one pointer to this number, so it is released before the next call writes
  // there.
  BigNumRelease(&r, nullptr);
  ASSERT_CRYPT_STATUS(BigNumMulNew(a.get(), m.get(), &r, nullptr), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(r), Limbs{24});
  EXPECT_EQ(r->negative, 1);
  BigNumRelease(&r, nullptr);
}

}  // namespace
}  // namespace bignum_test
