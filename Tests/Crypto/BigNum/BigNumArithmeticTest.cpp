// SPDX-License-Identifier: BSD-2-Clause-Patent
// The edge cases of addition, subtraction, shifts, division and the
// multiplication entry points, with exact expected values.
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

// All ones, 2^64 - 1: one more gives a carry, and it is the largest digit a quotient limb can
// hold.
constexpr UINT64 kMax = ~UINT64{0};

// ---- Signed addition and subtraction ----

struct SignedCase {
  INT64 a, b;
  bool subtract;
  INT64 expected;
  // Needed beside expected because a zero magnitude can carry either flag: -5 + 5 is zero with the
  // flag set, 5 + -5 is zero with it clear.
  bool expectedFlag;  // the flag also matters for zero results
};

class SignedTest : public BigNumTest, public testing::WithParamInterface<SignedCase> {};

TEST_P(SignedTest, GivesTheValueAndTheFlagOfTheRules) {
  const SignedCase &c = GetParam();
  // Zero becomes an empty limb list, the normalized form, and not a list holding one 0. Negating v
  // needs it to be above the INT64 minimum, which the small values in the table are.
  auto make = [](INT64 v) { return Make(v == 0 ? Limbs{} : Limbs{UINT64(v < 0 ? -v : v)}, v < 0); };
  Num a = make(c.a), b = make(c.b);
  BigNumPool pool = nullptr;
  ASSERT_CRYPT_STATUS(
      c.subtract ? BigNumSub(a.get(), b.get(), &pool) : BigNumAdd(a.get(), b.get(), &pool),
      CRYPT_SUCCESS);
  // One limb is enough because the table's results are small. A zero result has no limbs and reads
  // as 0 here. Negating 0 gives 0 again, so the value check can't see the flag of a zero, and the
  // next check compares it separately.
  INT64 magnitude = INT64(BigNumGetLimb(a.get(), 0));
  EXPECT_EQ(a->negative ? -magnitude : magnitude, c.expected);
  EXPECT_EQ(a->negative != 0, c.expectedFlag);
  EXPECT_TRUE(Normalized(a.get()));
  DrainPool(&pool);
}

// When the magnitudes cancel, the flag of the first operand stays: -5 + 5 and -5 - -5 end as zero
// with the flag set, 5 + -5 with it clear. With a zero first operand the result takes the sign of
// the other one, turned round for subtraction: 0 - 7 is -7.
constexpr SignedCase kSignedCases[] = {
    {-5, 3, false, -2, true}, {-3, 5, false, 2, false}, {5, -5, false, 0, false},
    {-5, 5, false, 0, true},  {3, 5, true, -2, true},   {-3, -5, true, 2, false},
    {5, -3, true, 8, false},  {-5, -5, true, 0, true},  {0, -7, false, -7, true},
    {0, 7, true, -7, true},   {9, 0, true, 9, false},
};
// Names such as minus5_plus_3: the operands and the operation.
std::string SignedCaseName(const testing::TestParamInfo<SignedCase> &p) {
  // A minus sign is not valid in a gtest parameter name, so it is spelled out: 5 - -3 becomes
  // 5_minus_minus3.
  auto number = [](INT64 v) { return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -v : v); };
  return number(p.param.a) + (p.param.subtract ? "_minus_" : "_plus_") + number(p.param.b);
}
INSTANTIATE_TEST_SUITE_P(Cases, SignedTest, testing::ValuesIn(kSignedCases), SignedCaseName);

TEST_F(BigNumTest, MagnitudeAdditionCarriesInBothBranches) {
  // 2^64 - 1 plus 1 carries out of the top limb, so the record must gain a second limb.
  Num longer = Make({kMax});
  ASSERT_CRYPT_STATUS(BigNumAddMagnitude(longer.get(), Make({1}).get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(longer.get()), (Limbs{0, 1}));
  // Here the operand is longer: 1 + (2^128 - 1) has to carry through a limb the target did not
  // have and then add a third.
  Num shorter = Make({1});
  ASSERT_CRYPT_STATUS(BigNumAddMagnitude(shorter.get(), Make({kMax, kMax}).get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(shorter.get()), (Limbs{0, 0, 1}));
  Num zero = Empty();
  zero->negative = 1;
  ASSERT_CRYPT_STATUS(BigNumAddMagnitude(zero.get(), Make({5, 6}).get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(zero.get()), (Limbs{5, 6}));
  EXPECT_EQ(zero->negative, 1);
  // Target and operand are one record, so each limb must be read before it is overwritten. The low
  // limb doubles to 2^64 - 2 with a carry of 1, and the high one becomes 3 + 3 + 1 = 7.
  Num same = Make({kMax, 3});
  ASSERT_CRYPT_STATUS(BigNumAddMagnitude(same.get(), same.get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(same.get()), (Limbs{kMax - 1, 7}));
}

// The first operand must not be smaller than the second in magnitude in these calls. 2^64 - 1
// borrows from the top limb, which falls to 0 and is trimmed; 2^128 - (2^128 - 1) borrows through
// two limbs and leaves one. Subtracting a record from itself gives zero but keeps its flag.
TEST_F(BigNumTest, MagnitudeSubtractionBorrowsAndTrims) {
  Num a = Make({0, 1});
  ASSERT_CRYPT_STATUS(BigNumSubMagnitude(a.get(), Make({1}).get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(a.get()), (Limbs{kMax}));
  Num b = Make({0, 0, 1});
  ASSERT_CRYPT_STATUS(BigNumSubMagnitude(b.get(), Make({kMax, kMax}).get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(b.get()), (Limbs{1}));
  Num c = Make({4, 5}, true);
  ASSERT_CRYPT_STATUS(BigNumSubMagnitude(c.get(), c.get()), CRYPT_SUCCESS);
  EXPECT_EQ(c->used, 0u);
  EXPECT_EQ(c->negative, 1);
  EXPECT_EQ(BigNumCompareMagnitude(Empty().get(), Empty().get()), 0);
  // The longer number wins whatever its lower limbs hold: 2^64 against 2^64 - 1. In the next check
  // the top limbs are equal, so the low ones decide.
  EXPECT_EQ(BigNumCompareMagnitude(Make({0, 1}).get(), Make({kMax}).get()), 1);
  EXPECT_EQ(BigNumCompareMagnitude(Make({1, 2}, true).get(), Make({2, 2}).get()), -1);
}

TEST_F(BigNumTest, ShiftEdges) {
  Num a = Make({UINT64{1} << 63});
  ASSERT_CRYPT_STATUS(BigNumShiftLeft(a.get(), 1), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(a.get()), (Limbs{0, 1}));
  ASSERT_CRYPT_STATUS(BigNumShiftRight(a.get(), 1), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(a.get()), (Limbs{UINT64{1} << 63}));
  // A whole-limb shift moves limbs with no bit offset. It is an edge of its own because shifting a
  // 64-bit word by 64 is undefined in C, so the bits passed between limbs can't be computed the
  // usual way.
  ASSERT_CRYPT_STATUS(BigNumShiftLeft(a.get(), 64), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(a.get()), (Limbs{0, UINT64{1} << 63}));
  Num zero = Empty();
  ASSERT_CRYPT_STATUS(BigNumShiftLeft(zero.get(), 5000), CRYPT_SUCCESS);
  EXPECT_EQ(zero->capacity, 0u);  // zero never grows
  Num three = Make({1, 2, 3}, true);
  ASSERT_CRYPT_STATUS(BigNumShiftRight(three.get(), 0), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(three.get()), (Limbs{1, 2, 3}));
  // 192 bits are exactly the three limbs, so nothing is left of the value, while the flag stays.
  ASSERT_CRYPT_STATUS(BigNumShiftRight(three.get(), 192), CRYPT_SUCCESS);
  EXPECT_EQ(three->used, 0u);
  EXPECT_EQ(three->negative, 1);
}

// ---- Division ----

struct DivisionCase {
  const char *name;
  // Dividend, divisor, quotient and remainder as magnitudes, least significant limb first; an
  // empty list is zero.
  Limbs x, y, q, r;
  // gtest finds this by argument-dependent lookup and prints the case name on a failure instead of
  // the contents of the struct.
  friend void PrintTo(const DivisionCase &c, std::ostream *os) { *os << c.name; }
};

class DivisionTest : public BigNumTest, public testing::WithParamInterface<DivisionCase> {};

TEST_P(DivisionTest, GivesExactQuotientAndRemainder) {
  const DivisionCase &c = GetParam();
  // The dividend is negative and the remainder's flag is set beforehand, so the zero flags checked
  // below show that the division works on magnitudes and clears both result flags: 7 by 2 gives 3
  // and 1 even with a minus on the 7.
  Num x = Make(c.x, true), y = Make(c.y), q = Empty(), r = Empty();
  r->negative = 1;
  ASSERT_CRYPT_STATUS(BigNumDivMod(q.get(), x.get(), y.get(), r.get(), nullptr), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(q.get()), c.q);
  EXPECT_EQ(LimbsOf(r.get()), c.r);
  EXPECT_TRUE(Normalized(q.get()));
  EXPECT_TRUE(Normalized(r.get()));
  EXPECT_EQ(q->negative, 0);
  EXPECT_EQ(r->negative, 0);
  EXPECT_EQ(x->negative, 1);  // operands keep their flags and values
  EXPECT_EQ(LimbsOf(x.get()), c.x);
}

// (2^63 - 1) * 2^192 + (2^32 - 1) * 2^128 + (2^32 - 1), divided by
// 2^191 + (2^32 - 1) * 2^64 + 2^63, runs the add-back once.
const Limbs kAddBackX = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF};
// The top bit is set, so no normalizing shift changes the operands. Dividing the top two limbs of
// x, (2^63 - 1) * 2^64 + 2^32 - 1, by 2^63 estimates 2^64 - 2. The lowest limb of y makes that
// product larger than x, so one add-back lowers the digit to 2^64 - 3, which is kMax - 2.
const Limbs kAddBackY = {UINT64{1} << 63, 0xFFFFFFFF, UINT64{1} << 63};

// Takes x - q * y with GMP, so the expected remainder does not come from the code under test. The
// table below calls it while it is being initialized, which is why both constants must be defined
// above the table: objects in one source file are initialized in order of definition.
Limbs AddBackRemainder() {
  Mpz x = ToMpz(kAddBackX), y = ToMpz(kAddBackY), q = ToMpz({kMax - 2});
  mpz_submul(x.get(), q.get(), y.get());
  return FromMpz(x);
}

// TwoTo128ByOneLimb rests on 2^128 = (2^64 - 1) * (2^64 + 1) + 1. In EstimateBMinusOne the top
// limbs of dividend and divisor are equal, so dividing by the top limb alone would give 2^64, one
// more than a limb can hold; the right digit is kMax, with remainder 2^127 - 5 * 2^64 + 5.
const DivisionCase kDivisionCases[] = {
    {"SmallerDividend", {5}, {7}, {}, {5}},
    {"EqualMagnitudes", {3, 9}, {3, 9}, {1}, {}},
    {"MinusSevenByTwo", {7}, {2}, {3}, {1}},
    {"NormalizedDivisorNoShift", {0, 0, 1}, {UINT64{1} << 63}, {0, 2}, {}},
    {"TwoTo128ByOneLimb", {0, 0, 1}, {kMax}, {1, 1}, {1}},
    {"EstimateBMinusOne",
     {0, 0, UINT64{1} << 63},
     {5, UINT64{1} << 63},
     {kMax},
     {5, (UINT64{1} << 63) - 5}},
    {"AddBack", kAddBackX, kAddBackY, {kMax - 2}, AddBackRemainder()},
    {"ZeroDividend", {}, {3}, {}, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, DivisionTest, testing::ValuesIn(kDivisionCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(BigNumTest, DivisionByZeroTouchesNothing) {
  // Both results start with a value, so a write made before the divisor is checked would show.
  Num x = Make({5}), y = Empty(), q = Make({1}), r = Make({2});
  EXPECT_CRYPT_STATUS(BigNumDivMod(q.get(), x.get(), y.get(), r.get(), nullptr),
                      CRYPT_E_DIVIDE_BY_ZERO);
  EXPECT_EQ(LimbsOf(q.get()), Limbs{1});
  EXPECT_EQ(LimbsOf(r.get()), Limbs{2});
}

// ---- The quotient estimate, both ways ----

TEST(EstimateQuotientLimb, DigitMethodIsExactAtTheEdges) {
  for (UINT64 d : {UINT64{1}, UINT64{3}, UINT64{0xFFFFFFFF}, UINT64{0x100000000}, UINT64{1} << 63,
                   kMax, UINT64{0x8000000000000001}, UINT64{0x123456789ABCDEF}}) {
    EXPECT_EQ(EstimateQuotientLimbDigits(0, 12345, d), 12345 / d);
    // The high word must be below d for the quotient to fit in one limb, and d - 1 is the largest
    // allowed. (d - 1) * 2^64 + 2^64 - 1 equals d * 2^64 - 1, so the quotient is 2^64 - 1 for
    // every d.
    EXPECT_EQ(EstimateQuotientLimbDigits(d - 1, kMax, d), kMax) << d;
    EXPECT_EQ(EstimateQuotientLimb(d - 1, kMax, d), kMax) << d;
  }
}

TEST(EstimateQuotientLimb, DigitMethodAgreesWithGmpOnRandomInputs) {
  Shapes shapes(11);
  for (int i = 0; i < 20000; ++i) {
    UINT64 d = shapes.Operand(1).empty() ? 1 : shapes.Operand(1)[0];
    if (d == 0) d = 1;
    // The modulo keeps the high word below the divisor, so the GMP quotient has at most one limb;
    // a zero quotient has none, hence the guard on expected below.
    UINT64 hi = shapes.Word() % d, lo = shapes.Word();
    Mpz dividend = ToMpz({lo, hi}), divisor = ToMpz({d}), quotient;
    mpz_tdiv_q(quotient.get(), dividend.get(), divisor.get());
    Limbs expected = FromMpz(quotient);
    UINT64 q = expected.empty() ? 0 : expected[0];
    ASSERT_EQ(EstimateQuotientLimbDigits(hi, lo, d), q) << hi << " " << lo << " " << d;
#if defined(__x86_64__)
    ASSERT_EQ(EstimateQuotientLimbNative(hi, lo, d), q);
#endif
  }
}

// ---- Multiplication entry points ----

TEST_F(BigNumTest, ProductSignsAndZeros) {
  Num r = Empty();
  Num minusThree = Make({3}, true), five = Make({5});
  ASSERT_CRYPT_STATUS(BigNumMul(r.get(), minusThree.get(), five.get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(r.get()), Limbs{15});
  EXPECT_EQ(r->negative, 1);
  Num otherMinusThree = Make({3}, true);
  ASSERT_CRYPT_STATUS(BigNumMul(r.get(), minusThree.get(), otherMinusThree.get()), CRYPT_SUCCESS);
  EXPECT_EQ(r->negative, 0);
  // One record passed as both factors must give what two equal records gave above.
  ASSERT_CRYPT_STATUS(BigNumMul(r.get(), minusThree.get(), minusThree.get()), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(r.get()), Limbs{9});
  EXPECT_EQ(r->negative, 0);
  ASSERT_CRYPT_STATUS(BigNumMul(r.get(), Empty().get(), minusThree.get()), CRYPT_SUCCESS);
  EXPECT_EQ(r->used, 0u);
  EXPECT_EQ(r->negative, 1);  // zero times a negative: the flag is the XOR
  r->negative = 1;
  ASSERT_CRYPT_STATUS(BigNumMulMagnitude(r.get(), five.get(), minusThree.get()), CRYPT_SUCCESS);
  EXPECT_EQ(r->negative, 1);  // the magnitude product leaves the flag alone
  EXPECT_CRYPT_STATUS(BigNumMulSchoolbook(nullptr, five.get(), five.get(), 2), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumSqrSchoolbook(r.get(), nullptr, 2), CRYPT_E_INVALID_ARG);
}

TEST_F(BigNumTest, TruncatedProductsWriteExactlyTheirLimbs) {
  Num max = Make({kMax}), otherMax = Make({kMax}), r = Empty();
  // (2^64 - 1)^2 is 2^128 - 2^65 + 1, in limbs 1 and 2^64 - 2. Asked for one limb, the next call
  // keeps only the product modulo 2^64, which is 1.
  ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), max.get(), otherMax.get(), 2), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(r.get()), (Limbs{1, kMax - 1}));
  ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), max.get(), otherMax.get(), 1), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(r.get()), Limbs{1});
  // A result with room keeps its array; limbs at and above resultLimbs stay.
  ASSERT_CRYPT_STATUS(BigNumGrow(r.get(), 10), CRYPT_SUCCESS);
  // The array's address shows later that the storage was not replaced, and gives access to limbs
  // above used. The marker is written over the whole capacity so that untouched limbs can be told
  // from written zeros.
  UINT64 *limbs = r->limbs;
  for (UINT32 i = 0; i < r->capacity; ++i) limbs[i] = 0x77;
  ASSERT_CRYPT_STATUS(BigNumMulSchoolbook(r.get(), max.get(), otherMax.get(), 4), CRYPT_SUCCESS);
  EXPECT_EQ(r->limbs, limbs);
  EXPECT_EQ(LimbsOf(r.get()), (Limbs{1, kMax - 1}));
  EXPECT_EQ(limbs[2], 0u);  // two extra limbs written as zeros
  EXPECT_EQ(limbs[3], 0u);
  EXPECT_EQ(limbs[4], 0x77u);
  ASSERT_CRYPT_STATUS(BigNumSqrSchoolbook(r.get(), max.get(), 0), CRYPT_SUCCESS);
  EXPECT_EQ(r->used, 0u);
  EXPECT_EQ(limbs[0], 1u);  // resultLimbs 0 writes nothing
  Num small = Make({1});
  // One limb over the bound of 8192, refused although the operands have one limb each.
  EXPECT_CRYPT_STATUS(BigNumMulSchoolbook(small.get(), max.get(), otherMax.get(), 8193),
                      CRYPT_E_TOO_LARGE);
  // Zero operands write no limb at all.
  limbs[0] = 0x55;
  // Unlike the four-limb product above, this one is not padded with zeros: the marker in limb 0
  // survives.
  ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), Empty().get(), max.get(), 4), CRYPT_SUCCESS);
  EXPECT_EQ(limbs[0], 0x55u);
}

}  // namespace
}  // namespace bignum_test
