// SPDX-License-Identifier: BSD-2-Clause-Patent
// Which path BigNumExpMod takes, and how many Montgomery products the window
// scan makes, counted through the steps the library reports in its build
// for these tests (Crypto/ModExp/ExpModSteps.h): the Barrett constant is
// made once per Barrett exponentiation, the Montgomery exponentiation is
// entered once per hand-over, and every Montgomery square and product is
// one step. Built against the library without the Montgomery
// exponentiation, every case takes Barrett.
#include "Crypto/ModExp/ExpModSteps.h"
#include "Crypto/ModExp/ModExp.h"
#include "Crypto/ModExp/Montgomery.h"
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

struct Calls {
  int barrettSetups = 0, montgomeryExps = 0, squares = 0, products = 0;
};
Calls gCalls;

}  // namespace

extern "C" void ExpModStepTaken(ExpModStep step) {
  switch (step) {
    case ExpModStep::kBarrettSetup:
      ++gCalls.barrettSetups;
      break;
    case ExpModStep::kMontgomeryEntry:
      ++gCalls.montgomeryExps;
      break;
    case ExpModStep::kMontgomerySquare:
      ++gCalls.squares;
      break;
    case ExpModStep::kMontgomeryProduct:
      ++gCalls.products;
      break;
  }
}

namespace bignum_test {
namespace {

struct PathCase {
  const char *name;
  Limbs exponent;
  bool oddModulus;
  int barrettSetups, montgomeryExps;
  friend void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }
};

// The RSA check's case (one-limb exponent, odd 32-limb modulus) runs
// Barrett; two limbs hand an odd modulus over to Montgomery where the
// library has it, never an even one.
constexpr bool kMontgomery = FIV_MONTGOMERY;
const PathCase kPaths[] = {
    {"OneLimbExponentOddModulus", {0x10001}, true, 1, 0},
    {"TwoLimbExponentOddModulus", {5, 1}, true, kMontgomery ? 0 : 1, kMontgomery ? 1 : 0},
    {"TwoLimbExponentEvenModulus", {5, 1}, false, 1, 0},
};

class ExpModPathTest : public BigNumTest, public testing::WithParamInterface<PathCase> {};

TEST_P(ExpModPathTest, TakesThePathTheHandOverRuleNames) {
  const PathCase &c = GetParam();
  Shapes shapes(3);
  Limbs m = shapes.Operand(32);
  m[0] = c.oddModulus ? (m[0] | 1) : (m[0] & ~UINT64{1});
  m.back() |= UINT64{1} << 63;
  Num base = Make(shapes.Operand(31)), exponent = Make(c.exponent), modulus = Make(m);
  gCalls = {};
  BigNum *result = nullptr;
  ASSERT_CRYPT_STATUS(BigNumExpMod(base.get(), exponent.get(), modulus.get(), &result, nullptr),
                      CRYPT_SUCCESS);
  Num owned(result);
  EXPECT_EQ(gCalls.barrettSetups, c.barrettSetups);
  EXPECT_EQ(gCalls.montgomeryExps, c.montgomeryExps);
  Mpz expected;
  mpz_powm(expected.get(), ToMpz(base.get()).get(), ToMpz(exponent.get()).get(),
           ToMpz(modulus.get()).get());
  EXPECT_EQ(mpz_cmp(ToMpz(result).get(), expected.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Rule, ExpModPathTest, testing::ValuesIn(kPaths),
                         [](const auto &p) { return std::string(p.param.name); });

#if FIV_MONTGOMERY
// The exponent 2^64 + 13 (65 bits, windows of 3): the table takes one
// square and three products (base^3, base^5, base^7), the scan 65 squares
// and 3 products (bit 64 alone, bits 3..2 as base^3, bit 0).
TEST_F(BigNumTest, WindowScanOfTwoToTheSixtyFourPlusThirteen) {
  Num base = Make({12345}), exponent = Make({13, 1}), modulus = Make({0xFFFFFFFFFFFFFFC5ull, 3});
  gCalls = {};
  BigNum *result = nullptr;
  ASSERT_CRYPT_STATUS(BigNumExpMod(base.get(), exponent.get(), modulus.get(), &result, nullptr),
                      CRYPT_SUCCESS);
  Num owned(result);
  EXPECT_EQ(gCalls.squares, 1 + 65);
  EXPECT_EQ(gCalls.products, 3 + 3);
}
#endif

}  // namespace
}  // namespace bignum_test
