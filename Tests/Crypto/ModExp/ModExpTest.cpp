// SPDX-License-Identifier: BSD-2-Clause-Patent
// Modular exponentiation, Barrett reduction, the Montgomery context and the
// modular inverse: the trivial cases by table, everything else against GMP.
#include "Crypto/ModExp/ModExp.h"
#include "Crypto/ModExp/Montgomery.h"
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/FailureWalk.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

// Checks modular powers, reductions and inverses from the outside: operands are built from limb
// lists, least significant limb first, the library writes its answer through a slot, and the limbs
// or the value behind that slot are compared. Tables pin the results where the library follows a
// rule of its own, such as zero to the power zero, and random operands then cover lengths and
// value ranges. A number returned through a slot is handed to a Num, which owns it from then on.
// The constants kept for a modulus must be made before the calls that use them.
constexpr UINT64 kMax = ~UINT64{0};

// The modulus must not be zero, as mpz_powm divides by it. GMP gives 1 for zero to the power zero
// where the library gives 0, so the random test below does not come here with a zero base.
Mpz PowMod(const Mpz &b, const Mpz &e, const Mpz &m) {
  Mpz r;
  mpz_powm(r.get(), b.get(), e.get(), m.get());
  return r;
}

// ---- The entry's checks and trivial cases ----

struct TrivialCase {
  const char *name;
  Limbs base, exponent, modulus;
  CRYPT_STATUS status;
  // An empty list stands for the number zero, and for a failing row it goes unread.
  Limbs expected;
  friend void PrintTo(const TrivialCase &c, std::ostream *os) { *os << c.name; }
};

class TrivialTest : public BigNumTest, public testing::WithParamInterface<TrivialCase> {};

TEST_P(TrivialTest, GivesTheRuleOfTheEntry) {
  const TrivialCase &c = GetParam();
  Num b = Make(c.base), e = Make(c.exponent), m = Make(c.modulus);
  // The slot starts as null so that a refused call can be seen to leave nothing in it.
  BigNum *result = nullptr;
  ASSERT_CRYPT_STATUS(BigNumExpMod(b.get(), e.get(), m.get(), &result, nullptr), c.status);
  if (c.status == CRYPT_SUCCESS) {
    Num owned(result);
    EXPECT_EQ(LimbsOf(result), c.expected);
  } else {
    EXPECT_EQ(result, nullptr);
  }
}

// The first two rows show that a zero modulus is refused even when the base is zero too. A zero
// base gives 0 whatever the exponent, while a zero exponent with a nonzero base gives 1, also for
// modulus 1. In the last row 0x17 is 23, and 2^23 is below the modulus, so the power comes back
// unreduced.
const TrivialCase kTrivialCases[] = {
    {"ZeroModulus", {3}, {5}, {}, CRYPT_E_BAD_MODULUS, {}},
    {"ZeroModulusZeroBase", {}, {}, {}, CRYPT_E_BAD_MODULUS, {}},
    {"ZeroBase", {}, {5}, {7}, CRYPT_SUCCESS, {}},
    {"ZeroToTheZero", {}, {}, {7}, CRYPT_SUCCESS, {}},
    {"ZeroExponent", {3}, {}, {7}, CRYPT_SUCCESS, {1}},
    {"ZeroExponentModulusOne", {3}, {}, {1}, CRYPT_SUCCESS, {1}},
    {"ModulusOne", {3}, {5}, {1}, CRYPT_SUCCESS, {}},
    {"ExponentOne", {10}, {1}, {7}, CRYPT_SUCCESS, {3}},
    {"BaseEqualsModulus", {7, 9}, {3}, {7, 9}, CRYPT_SUCCESS, {}},
    {"BaseOfModulusSizeAboveIt",
     {kMax, kMax},
     {1},
     {5, 9},
     CRYPT_SUCCESS,
     FromMpz(PowMod(ToMpz({kMax, kMax}), ToMpz({1}), ToMpz({5, 9})))},
    {"BaseLongerThanModulus",
     {1, 2, 3, 4, 5},
     {3},
     {11, 1},
     CRYPT_SUCCESS,
     FromMpz(PowMod(ToMpz({1, 2, 3, 4, 5}), ToMpz({3}), ToMpz({11, 1})))},
    {"FiveBitExponent", {2}, {0x17}, {kMax}, CRYPT_SUCCESS, {UINT64{1} << 23}},
};
INSTANTIATE_TEST_SUITE_P(Cases, TrivialTest, testing::ValuesIn(kTrivialCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The modulus passed along with each other null argument is zero, so a modulus check that ran
// first would show up as CRYPT_E_BAD_MODULUS.
TEST_F(BigNumTest, NullArgumentsComeBeforeTheModulusCheck) {
  Num x = Make({3}), zero = Empty();
  BigNum *result = nullptr;
  EXPECT_CRYPT_STATUS(BigNumExpMod(nullptr, x.get(), zero.get(), &result, nullptr),
                      CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumExpMod(x.get(), nullptr, zero.get(), &result, nullptr),
                      CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumExpMod(x.get(), x.get(), nullptr, &result, nullptr),
                      CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumExpMod(x.get(), x.get(), zero.get(), nullptr, nullptr),
                      CRYPT_E_INVALID_ARG);
}

// ---- Against GMP ----

class ExpModDifferentialTest : public BigNumTest {
 protected:
  Shapes shapes{42};
};

TEST_F(ExpModDifferentialTest, RandomBasesExponentsAndModuli) {
  // One pool serves the whole loop and is passed in odd rounds, so a later exponentiation can
  // start from records that an earlier one gave back.
  BigNumPool pool = nullptr;
  for (int i = 0; i < 400; ++i) {
    // The first 300 rounds use moduli of up to 16 limbs, the last 100 up to 64.
    UINT32 k = 1 + shapes.Below(i < 300 ? 16 : 64);
    Limbs m = shapes.Operand(k);
    // An operand can come out as zero, which would be refused as a modulus.
    if (m.empty()) m = {3};
    if (shapes.Below(2)) m[0] |= 1;  // odd and even moduli
    // The base can be up to one limb longer than k, so bases that need a reduction first are
    // covered as well.
    Limbs base = shapes.Operand(shapes.Below(k + 2));
    UINT32 exponentLimbs = k > 16 ? 1 + shapes.Below(2) : 1 + shapes.Below(4);
    Limbs e = shapes.Operand(exponentLimbs);
    Num b = Make(base), x = Make(e), mod = Make(m);
    BigNum *result = nullptr;
    ASSERT_CRYPT_STATUS(BigNumExpMod(b.get(), x.get(), mod.get(), &result, i % 2 ? &pool : nullptr),
                        CRYPT_SUCCESS);
    Num owned(result);
    // A zero base gives zero by the library's rule, even if the exponent is zero too.
    Mpz expected = base.empty() ? Mpz() : PowMod(ToMpz(base), ToMpz(e), ToMpz(m));
    ASSERT_EQ(ToMpz(result).Hex(), expected.Hex()) << "k " << k;
    // Comparing values cannot show a zero limb left at the top, so the form of the result is
    // checked separately.
    ASSERT_TRUE(Normalized(result));
  }
}

// The reduction is tried on values below b^(2k), where b is 2^64 and k the limb count of the
// modulus. Four of the six draws aim at the edges of that range or at the modulus itself, the
// other two take a random value of up to 2k limbs.
TEST_F(ExpModDifferentialTest, BarrettReductionOverItsWholeRange) {
  for (int i = 0; i < 1500; ++i) {
    UINT32 k = 1 + shapes.Below(40);
    Limbs m = shapes.Operand(k);
    // Padding with a nonzero top limb gives the modulus exactly k limbs, which the bound b^(2k)
    // below depends on. The top limb is then small, from 1 to 100.
    if (m.size() < k) {
      m.resize(k, 0);
      m.back() = 1 + shapes.Below(100);
    }
    Mpz mm = ToMpz(m), x;
    switch (shapes.Below(6)) {
      case 0:  // (m - 1)^2
        mpz_sub_ui(x.get(), mm.get(), 1);
        mpz_mul(x.get(), x.get(), x.get());
        break;
      case 1:  // m^2 - 1
        mpz_mul(x.get(), mm.get(), mm.get());
        mpz_sub_ui(x.get(), x.get(), 1);
        break;
      case 2:  // b^(2k) - 1
        // Two times k limbs of 64 bits make 128 * k bits; for k = 1 the value is 2^128 - 1.
        mpz_setbit(x.get(), 128 * k);
        mpz_sub_ui(x.get(), x.get(), 1);
        break;
      case 3:  // m itself, or just below
        mpz_sub_ui(x.get(), mm.get(), shapes.Below(2));
        break;
      default:
        x = ToMpz(shapes.Operand(shapes.Below(2 * k + 1)));
    }
    Num mod = Make(m), value = Make(FromMpz(x)), r = Empty();
    BigNum *mu = nullptr;
    // The constant belongs to this one modulus, so it is made anew each round and passed together
    // with it.
    ASSERT_CRYPT_STATUS(BigNumBarrettSetup(&mu, mod.get(), nullptr), CRYPT_SUCCESS);
    Num ownedMu(mu);
    ASSERT_CRYPT_STATUS(BigNumBarrettReduce(r.get(), value.get(), mod.get(), mu, nullptr),
                        CRYPT_SUCCESS);
    Mpz expected;
    mpz_mod(expected.get(), x.get(), mm.get());
    ASSERT_EQ(ToMpz(r.get()).Hex(), expected.Hex());
  }
}

// A base of 8192 limbs, the library's bound, is reduced first: the division
// normalises it into 8193 limbs for a moment (the pool cap lifted, as PEI's
// 0xFFF0-byte pool would not hold such a record).
TEST_F(BigNumTest, BaseAtTheLimbBoundIsReducedFirst) {
  // The raised limit has to be in place before the exponentiation: 8193 limbs take 65544 bytes,
  // more than 0xFFF0 = 65520, and fit easily into 2^20.
  foundation.SetPoolAllocationLimit(1 << 20);
  Limbs big(8192, ~UINT64{0});
  Num base = Make(big), exponent = Make({0x10001}), modulus = Make({0xFFFFFFFFFFFFFFC5ull});
  BigNum *result = nullptr;
  ASSERT_CRYPT_STATUS(BigNumExpMod(base.get(), exponent.get(), modulus.get(), &result, nullptr),
                      CRYPT_SUCCESS);
  Num owned(result);
  EXPECT_EQ(ToMpz(result).Hex(),
            PowMod(ToMpz(big), ToMpz({0x10001}), ToMpz({0xFFFFFFFFFFFFFFC5ull})).Hex());
}

TEST_F(BigNumTest, BarrettConstantOfAOneLimbModulus) {
  Num m = Make({3});
  BigNum *mu = nullptr;
  ASSERT_CRYPT_STATUS(BigNumBarrettSetup(&mu, m.get(), nullptr), CRYPT_SUCCESS);
  Num owned(mu);
  EXPECT_EQ(LimbsOf(mu),
            (Limbs{0x5555555555555555ull, 0x5555555555555555ull}));  // floor(2^128 / 3)
  Num one = Make({1});
  // The first constant is already owned, so the slot can be used again. Dividing 2^128 by 1 leaves
  // 2^128 itself, which needs a third limb: the constant can be two limbs longer than its modulus.
  ASSERT_CRYPT_STATUS(BigNumBarrettSetup(&mu, one.get(), nullptr), CRYPT_SUCCESS);
  Num ownedOne(mu);
  EXPECT_EQ(LimbsOf(mu), (Limbs{0, 0, 1}));
}

// ---- Modular inverse and the Montgomery context ----

struct InverseCase {
  UINT64 a, m, expected;
};

class InverseTest : public BigNumTest, public testing::WithParamInterface<InverseCase> {};

// The result x satisfies a * x = gcd(a, m) modulo m, so a pair that is not coprime succeeds too.
// For 4 and 6, x = 5 gives 20, which is 2 modulo 6, the gcd. For 3 and 7, x = 5 gives 15, which is
// 1.
TEST_P(InverseTest, GivesTheCoefficientOfTheGcd) {
  const InverseCase &c = GetParam();
  Num a = Make({c.a}), m = Make({c.m});
  BigNum *x = nullptr;
  ASSERT_CRYPT_STATUS(BigNumInvMod(a.get(), m.get(), &x, nullptr), CRYPT_SUCCESS);
  Num owned(x);
  EXPECT_EQ(BigNumGetLimb(x, 0), c.expected);
  EXPECT_EQ(x->negative, 0);
}

constexpr InverseCase kInverseCases[] = {{3, 7, 5}, {10, 7, 5}, {0, 7, 0}, {4, 6, 5},
                                         {7, 7, 1}, {1, 1, 1},  {2, 1, 0}};
// The operands make up each name, such as 3_mod_7, so two rows with the same pair would clash.
INSTANTIATE_TEST_SUITE_P(Cases, InverseTest, testing::ValuesIn(kInverseCases), [](const auto &p) {
  return std::to_string(p.param.a) + "_mod_" + std::to_string(p.param.m);
});

TEST_F(BigNumTest, InverseAgreesWithGmp) {
  Shapes shapes(77);
  for (int i = 0; i < 500; ++i) {
    Limbs m = shapes.Operand(1 + shapes.Below(20));
    // Moduli below 2 are replaced because the table has 1 modulo 1 giving 1, which would fail the
    // check that x is below the modulus.
    if (m.empty() || (m.size() == 1 && m[0] < 2)) m = {97};
    Limbs a = shapes.Operand(1 + shapes.Below(22));
    Mpz ma = ToMpz(a), mm = ToMpz(m), g, expected;
    mpz_gcd(g.get(), ma.get(), mm.get());
    Num na = Make(a), nm = Make(m);
    BigNum *x = nullptr;
    ASSERT_CRYPT_STATUS(BigNumInvMod(na.get(), nm.get(), &x, nullptr), CRYPT_SUCCESS);
    Num owned(x);
    Mpz mx = ToMpz(x), check;
    ASSERT_LT(mpz_cmp(mx.get(), mm.get()), 0);
    ASSERT_GE(mpz_sgn(mx.get()), 0);
    // GMP has an inverse to compare with for coprime pairs alone. Otherwise x is not unique (for 4
    // and 6 both 2 and 5 fit), so the congruence is tested instead of the value.
    if (mpz_cmp_ui(g.get(), 1) == 0) {
      mpz_invert(expected.get(), ma.get(), mm.get());
      ASSERT_EQ(mx.Hex(), expected.Hex());
    } else {
      // a * x = gcd (mod m) for non-coprime pairs.
      mpz_mul(check.get(), ma.get(), mx.get());
      mpz_sub(check.get(), check.get(), g.get());
      ASSERT_TRUE(mpz_divisible_p(check.get(), mm.get()));
    }
  }
  // This address is compared and never followed: a null argument must leave the slot as it was.
  BigNum *slot = reinterpret_cast<BigNum *>(0x8);
  EXPECT_CRYPT_STATUS(BigNumInvMod(nullptr, Make({7}).get(), &slot, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_EQ(slot, reinterpret_cast<BigNum *>(0x8));
}

TEST_F(BigNumTest, WordInverse) {
  UINT64 w7 = 0;
  for (UINT64 m0 : {UINT64{1}, UINT64{3}, UINT64{7}, kMax, UINT64{0x123456789ABCDEF1}}) {
    Num m = Make({m0});
    UINT64 inverse = MontgomeryWordInverse(m.get());
    EXPECT_EQ(m0 * inverse, kMax) << m0;  // m0 * result = -1 mod 2^64
    if (m0 == 7) w7 = inverse;
  }
  EXPECT_EQ(MontgomeryWordInverse(Make({1}).get()), kMax);
  // 2^64 - 1 is divisible by 3, so the quotient is exact and 3 times it is -1 modulo 2^64.
  EXPECT_EQ(MontgomeryWordInverse(Make({3}).get()), kMax / 3);
  EXPECT_EQ(MontgomeryWordInverse(Make({kMax}).get()), 1u);

  MontgomeryContext context;
  // The modulus is a temporary that is gone after this statement, so the checks below rely on the
  // context holding a number of its own.
  ASSERT_CRYPT_STATUS(MontgomeryContextInit(&context, Make({7}).get(), nullptr), CRYPT_SUCCESS);
  EXPECT_EQ(context.wordInverse, w7);
  EXPECT_EQ(LimbsOf(context.radix), (Limbs{0, 1}));
  // 2^64 is 2 modulo 7, because 2^3 is 1 and 64 leaves 1 when divided by 3; the inverse of 2 is 4.
  EXPECT_EQ(LimbsOf(context.radixInverse), Limbs{4});
  EXPECT_EQ(LimbsOf(context.modulus), Limbs{7});
  MontgomeryContextClear(&context, nullptr);
  EXPECT_EQ(context.radix, nullptr);
  EXPECT_EQ(context.modulus, nullptr);
}

TEST_F(BigNumTest, MontgomeryContextRefusesEvenModuliAndCleansUpFailures) {
  MontgomeryContext context;
  EXPECT_CRYPT_STATUS(MontgomeryContextInit(&context, Make({8}).get(), nullptr),
                      CRYPT_E_BAD_MODULUS);
  EXPECT_CRYPT_STATUS(MontgomeryContextInit(&context, Empty().get(), nullptr), CRYPT_E_BAD_MODULUS);
  // The context was never initialised here, so the null comes from the refused calls.
  EXPECT_EQ(context.radix, nullptr);
  Num m = Make({0xFFFFFFFFFFFFFFC5ull, 0x1234});
  test_support::WalkFailures<CRYPT_STATUS>(
      foundation, CRYPT_SUCCESS,
      [&](test_support::Injector &injector) {
        MontgomeryContext *created = nullptr;
        // Arming comes right before the creation, after the modulus is made, so that the injected
        // failure strikes inside the call being tested.
        injector.Arm();
        CRYPT_STATUS status = MontgomeryContextCreate(&created, m.get(), nullptr);
        if (status == CRYPT_SUCCESS) {
          EXPECT_CRYPT_STATUS(MontgomeryContextDestroy(&created, nullptr), CRYPT_SUCCESS);
          EXPECT_EQ(created, nullptr);
        } else {
          EXPECT_EQ(created, nullptr);
        }
        return status;
      },
      [](CRYPT_STATUS status) { EXPECT_CRYPT_STATUS(status, CRYPT_E_OUT_OF_MEMORY); });
  // Destroying succeeds both for a slot that holds null and for no slot at all.
  MontgomeryContext *none = nullptr;
  EXPECT_CRYPT_STATUS(MontgomeryContextDestroy(&none, nullptr), CRYPT_SUCCESS);
  EXPECT_CRYPT_STATUS(MontgomeryContextDestroy(nullptr, nullptr), CRYPT_SUCCESS);
}

}  // namespace
}  // namespace bignum_test
