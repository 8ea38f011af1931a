// SPDX-License-Identifier: BSD-2-Clause-Patent
// The library against GMP on thousands of operands of 0 to 70 limbs, shaped
// to hit the edges.
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

constexpr int kRounds = 3000;
constexpr uint32_t kMaxLimbs = 70;

class DifferentialTest : public BigNumTest {
 protected:
  // The seed is a constant and googletest builds a new fixture for each test, so every test starts
  // the same sequence and a failing round can be repeated.
  Shapes shapes{20261223};
  Limbs Operand() { return shapes.Operand(shapes.Below(kMaxLimbs + 1)); }
  // A pair in which the second is often close to the first.
  std::pair<Limbs, Limbs> Pair() {
    // Of the four cases, one gives a near neighbour, one an exact copy and two an independent
    // operand. Without the first two, random pairs would hardly ever reach equality or long runs
    // of equal top limbs.
    Limbs a = Operand();
    switch (shapes.Below(4)) {
      case 0:
        return {a, shapes.NearlyEqual(a)};
      case 1:
        return {a, a};
      default:
        return {a, Operand()};
    }
  }
  bool Sign() { return shapes.Below(2) == 1; }
};

// Compares magnitude and sign separately, since a record keeps its sign in a flag beside the
// limbs. The form is checked first: a result with zero limbs on top could have the right value and
// still break the record's rules.
void ExpectEqual(const BigNum *ours, const Mpz &expected, const char *what) {
  ASSERT_TRUE(Normalized(ours)) << what;
  Mpz magnitude = ToMpz(LimbsOf(ours));
  Mpz absolute;
  mpz_abs(absolute.get(), expected.get());
  ASSERT_EQ(magnitude.Hex(), absolute.Hex()) << what;
  // GMP has no negative zero, so for a zero result there is no sign to compare and the record's
  // flag is left unchecked.
  if (mpz_sgn(expected.get()) != 0) {
    ASSERT_EQ(ours->negative != 0, mpz_sgn(expected.get()) < 0) << what;
  }
}

TEST_F(DifferentialTest, CompareAddAndSubtractMagnitudes) {
  for (int i = 0; i < kRounds; ++i) {
    auto [x, y] = Pair();
    Mpz mx = ToMpz(x), my = ToMpz(y);
    Num a = Make(x), b = Make(y);
    int expected = mpz_cmp(mx.get(), my.get());
    // mpz_cmp promises only the sign of its result, while BigNumCompareMagnitude is held to
    // exactly 1, 0 or -1, so the expected value is reduced first.
    ASSERT_EQ(BigNumCompareMagnitude(a.get(), b.get()), expected > 0 ? 1 : expected < 0 ? -1 : 0);
    Mpz sum;
    mpz_add(sum.get(), mx.get(), my.get());
    // The sum overwrites a, so the subtraction below builds its records anew from x and y.
    ASSERT_CRYPT_STATUS(BigNumAddMagnitude(a.get(), b.get()), CRYPT_SUCCESS);
    ExpectEqual(a.get(), sum, "add");
    // Subtract the smaller from the larger.
    Num big = Make(expected >= 0 ? x : y), small = Make(expected >= 0 ? y : x);
    Mpz difference;
    // This must come before the subtraction, which overwrites big with the difference.
    mpz_sub(difference.get(), ToMpz(LimbsOf(big.get())).get(), ToMpz(LimbsOf(small.get())).get());
    ASSERT_CRYPT_STATUS(BigNumSubMagnitude(big.get(), small.get()), CRYPT_SUCCESS);
    ExpectEqual(big.get(), difference, "sub");
  }
}

TEST_F(DifferentialTest, SignedAddAndSubtract) {
  // One pool serves all rounds, so later rounds can work with temporaries that still hold limbs of
  // earlier ones.
  BigNumPool pool = nullptr;
  for (int i = 0; i < kRounds; ++i) {
    auto [x, y] = Pair();
    bool sx = Sign(), sy = Sign();
    Mpz mx = ToMpz(x, sx), my = ToMpz(y, sy), expected;
    Num a = Make(x, sx), b = Make(y, sy);
    bool subtract = Sign();
    if (subtract) {
      mpz_sub(expected.get(), mx.get(), my.get());
      ASSERT_CRYPT_STATUS(BigNumSub(a.get(), b.get(), &pool), CRYPT_SUCCESS);
    } else {
      mpz_add(expected.get(), mx.get(), my.get());
      ASSERT_CRYPT_STATUS(BigNumAdd(a.get(), b.get(), &pool), CRYPT_SUCCESS);
    }
    ExpectEqual(a.get(), expected, subtract ? "signed sub" : "signed add");
  }
}

TEST_F(DifferentialTest, ShiftsByEveryCountAroundLimbBoundaries) {
  for (int i = 0; i < 300; ++i) {
    Limbs x = Operand();
    // The last two counts are 70 * 64 and 71 * 64: the right shift then drops every bit of even
    // the longest operand.
    for (UINT32 n :
         {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u, 191u, 200u, 4480u, 4544u}) {
      Mpz mx = ToMpz(x), left, right;
      mpz_mul_2exp(left.get(), mx.get(), n);
      // The reference shifts the magnitude and gets its sign afterwards. Flooring a negative value
      // would differ: -5 shifted right by 1 would give -3, but the magnitude 5 gives 2 and so -2.
      mpz_fdiv_q_2exp(right.get(), mx.get(), n);
      Num a = Make(x, true), b = Make(x, true);
      ASSERT_CRYPT_STATUS(BigNumShiftLeft(a.get(), n), CRYPT_SUCCESS);
      ASSERT_CRYPT_STATUS(BigNumShiftRight(b.get(), n), CRYPT_SUCCESS);
      mpz_neg(left.get(), left.get());
      mpz_neg(right.get(), right.get());
      ExpectEqual(a.get(), left, "shift left");
      ExpectEqual(b.get(), right, "shift right");
    }
  }
}

TEST_F(DifferentialTest, WholeAndTruncatedProductsAndSquares) {
  for (int i = 0; i < kRounds; ++i) {
    auto [x, y] = Pair();
    Mpz mx = ToMpz(x), my = ToMpz(y), product, square;
    mpz_mul(product.get(), mx.get(), my.get());
    mpz_mul(square.get(), mx.get(), mx.get());
    Num a = Make(x), b = Make(y), r = Empty();
    ASSERT_CRYPT_STATUS(BigNumMulMagnitude(r.get(), a.get(), b.get()), CRYPT_SUCCESS);
    ExpectEqual(r.get(), product, "product");
    // The same record is passed as both factors, and r still holds the previous product, which
    // must be fully replaced.
    ASSERT_CRYPT_STATUS(BigNumMulMagnitude(r.get(), a.get(), a.get()), CRYPT_SUCCESS);
    ExpectEqual(r.get(), square, "square");
    // Truncated to a random number of limbs, sometimes beyond the product.
    UINT32 limbs = shapes.Below(UINT32(x.size() + y.size()) + 3);
    Mpz truncated;
    // Keeps the low 64 * limbs bits. For operands of 2 and 3 limbs the count runs from 0, where
    // the result is zero, to 7, two more than the product can fill.
    mpz_fdiv_r_2exp(truncated.get(), product.get(), 64 * limbs);
    ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), a.get(), b.get(), limbs), CRYPT_SUCCESS);
    ExpectEqual(r.get(), truncated, "truncated product");
    mpz_fdiv_r_2exp(truncated.get(), square.get(), 64 * limbs);
    ASSERT_CRYPT_STATUS(BigNumSqrLow(r.get(), a.get(), limbs), CRYPT_SUCCESS);
    ExpectEqual(r.get(), truncated, "truncated square");
  }
}

TEST_F(DifferentialTest, DivisionQuotientAndRemainder) {
  BigNumPool pool = nullptr;
  for (int i = 0; i < kRounds; ++i) {
    Limbs x = Operand();
    Limbs y;
    switch (shapes.Below(5)) {
      case 0:  // one limb
        y = shapes.Operand(1);
        break;
      case 1: {  // top limb just below or at 2^63
        y = shapes.Operand(1 + shapes.Below(20));
        if (y.empty()) y = {1};
        // The top limb is 2^63 or 2^63 - 1, so normalising the divisor takes a shift of no bits or
        // of one bit.
        y.back() = (UINT64{1} << 63) - shapes.Below(2);
        break;
      }
      case 2:  // a divisor close to the dividend
        y = shapes.NearlyEqual(x);
        break;
      default:
        y = Operand();
    }
    // Operands may have no limbs, and GMP aborts on a zero divisor, so a value from 1 to 1000
    // takes its place.
    if (y.empty()) y = {1 + shapes.Below(1000)};
    Mpz mx = ToMpz(x), my = ToMpz(y), q, r;
    mpz_tdiv_qr(q.get(), r.get(), mx.get(), my.get());
    Num a = Make(x), b = Make(y), quotient = Empty(), remainder = Empty();
    ASSERT_CRYPT_STATUS(BigNumDivMod(quotient.get(), a.get(), b.get(), remainder.get(), &pool),
                        CRYPT_SUCCESS);
    ExpectEqual(quotient.get(), q, "quotient");
    ExpectEqual(remainder.get(), r, "remainder");
  }
}

}  // namespace
}  // namespace bignum_test
