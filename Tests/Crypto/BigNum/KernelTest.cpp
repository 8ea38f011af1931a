// SPDX-License-Identifier: BSD-2-Clause-Patent
// The comba and Karatsuba kernels and their routing: exact against GMP at
// every size they serve, nothing written past their bounds, and the sizes
// that must stay on the schoolbook path.
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/FaultInjection.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

constexpr UINT64 kMax = ~UINT64{0};
constexpr UINT64 kGuard = 0x6A09E667F3BCC908ull;

// Bare limb arrays for the kernels (the module's UINT64 is unsigned long
// long; the oracle's Limbs hold uint64_t).
using Words = std::vector<unsigned long long>;
Words W(const Limbs &l) { return Words(l.begin(), l.end()); }
Limbs L(const Words &w) { return Limbs(w.begin(), w.end()); }

enum class Fill { kRandom, kAllOnes, kEqualHalves, kLowHalfLarger, kHighHalfLarger };

Limbs Operand(Shapes &shapes, size_t n, Fill fill, bool secondOperand) {
  Limbs v(n);
  for (auto &w : v) w = shapes.Word();
  switch (fill) {
    case Fill::kAllOnes:
      for (auto &w : v) w = kMax;
      break;
    case Fill::kEqualHalves:  // the zero case at the top level
      for (size_t i = 0; i < n / 2; ++i) v[n / 2 + i] = v[i];
      break;
    case Fill::kLowHalfLarger:     // a1 < a0 and b1 > b0: the add case
    case Fill::kHighHalfLarger: {  // a1 > a0 and b1 < b0
      bool highLarger = (fill == Fill::kHighHalfLarger) != secondOperand;
      v[highLarger ? n - 1 : n / 2 - 1] |= UINT64{1} << 63;
      v[highLarger ? n / 2 - 1 : n - 1] &= ~(UINT64{1} << 63);
      break;
    }
    default:
      break;
  }
  v.back() |= 1;  // keep n significant limbs
  return v;
}

Mpz Product(const Limbs &a, const Limbs &b) {
  Mpz p;
  mpz_mul(p.get(), ToMpz(a).get(), ToMpz(b).get());
  return p;
}

struct KernelCase {
  size_t n;
  Fill fill;
};

class KernelTest : public BigNumTest, public testing::WithParamInterface<KernelCase> {};

// The bare kernels with guard limbs around the result and the scratch.
TEST_P(KernelTest, BareKernelsAreExactAndStayInsideTheirArrays) {
  const size_t n = GetParam().n;
  Shapes shapes(uint32_t(n) * 31 + uint32_t(GetParam().fill));
  for (int round = 0; round < 20; ++round) {
    Words a = W(Operand(shapes, n, GetParam().fill, false)),
          b = W(Operand(shapes, n, GetParam().fill, true));
    const size_t scratchLimbs = n >= 16 ? 4 * n - 32 : 0;
    Words r(2 * n + 2, kGuard), s(scratchLimbs + 2, kGuard);
    if (n == 8) {
      CombaMul8(r.data() + 1, a.data(), b.data());
    } else {
      KaratsubaMul(r.data() + 1, a.data(), b.data(), s.data() + 1, INT32(n));
    }
    EXPECT_EQ(r.front(), kGuard);
    EXPECT_EQ(r.back(), kGuard);
    EXPECT_EQ(s.front(), kGuard);
    EXPECT_EQ(s.back(), kGuard);
    Limbs product(r.begin() + 1, r.end() - 1);
    ASSERT_EQ(ToMpz(product).Hex(), Product(L(a), L(b)).Hex()) << "product n=" << n;

    std::fill(r.begin(), r.end(), kGuard);
    std::fill(s.begin(), s.end(), kGuard);
    if (n == 8) {
      CombaSqr8(r.data() + 1, a.data());
    } else {
      KaratsubaSqr(r.data() + 1, a.data(), s.data() + 1, INT32(n));
    }
    EXPECT_EQ(r.front(), kGuard);
    EXPECT_EQ(r.back(), kGuard);
    EXPECT_EQ(s.back(), kGuard);
    Limbs square(r.begin() + 1, r.end() - 1);
    ASSERT_EQ(ToMpz(square).Hex(), Product(L(a), L(a)).Hex()) << "square n=" << n;

    // The multiply kernel with one array for both operands equals the square.
    Words same(2 * n), s2(scratchLimbs + 1);
    if (n == 8) {
      CombaMul8(same.data(), a.data(), a.data());
    } else {
      KaratsubaMul(same.data(), a.data(), a.data(), s2.data(), INT32(n));
    }
    EXPECT_EQ(L(same), square);
  }
}

// Through the routing entries: the whole product, used = 2n or 2n - 1.
TEST_P(KernelTest, RoutingEntriesGiveTheWholeProduct) {
  const size_t n = GetParam().n;
  Shapes shapes(uint32_t(n) * 17 + uint32_t(GetParam().fill));
  for (int round = 0; round < 10; ++round) {
    Limbs a = Operand(shapes, n, GetParam().fill, false),
          b = Operand(shapes, n, GetParam().fill, true);
    Num x = Make(a), y = Make(b), r = Empty();
    ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), x.get(), y.get(), UINT32(2 * n)), CRYPT_SUCCESS);
    ASSERT_EQ(ToMpz(r.get()).Hex(), Product(a, b).Hex());
    EXPECT_GE(r->used, 2 * n - 1);
    EXPECT_TRUE(Normalized(r.get()));
    ASSERT_CRYPT_STATUS(BigNumSqrLow(r.get(), x.get(), UINT32(2 * n)), CRYPT_SUCCESS);
    ASSERT_EQ(ToMpz(r.get()).Hex(), Product(a, a).Hex());
  }
}

std::vector<KernelCase> KernelCases() {
  std::vector<KernelCase> cases;
  for (size_t n : {8, 16, 32, 64, 128}) {
    for (Fill f : {Fill::kRandom, Fill::kAllOnes, Fill::kEqualHalves, Fill::kLowHalfLarger,
                   Fill::kHighHalfLarger}) {
      cases.push_back({n, f});
    }
  }
  return cases;
}
std::string KernelCaseName(const testing::TestParamInfo<KernelCase> &p) {
  static const char *const kFills[] = {"Random", "AllOnes", "EqualHalves", "LowHalfLarger",
                                       "HighHalfLarger"};
  return std::to_string(p.param.n) + "Limbs" + kFills[static_cast<int>(p.param.fill)];
}
INSTANTIATE_TEST_SUITE_P(Sizes, KernelTest, testing::ValuesIn(KernelCases()), KernelCaseName);

TEST_F(BigNumTest, CombaEdgeValues) {
  Words ones(8, kMax);
  Words r(16);
  CombaSqr8(r.data(), ones.data());
  Limbs expected = {1, 0, 0, 0, 0, 0, 0, 0, kMax - 1, kMax, kMax, kMax, kMax, kMax, kMax, kMax};
  EXPECT_EQ(L(r), expected);
  CombaMul8(r.data(), ones.data(), ones.data());
  EXPECT_EQ(L(r), expected);
  // 2^448 squared: limb 14 is 1 and limb 15 is written as zero.
  Words top(8, 0);
  top[7] = 1;
  std::fill(r.begin(), r.end(), kGuard);
  CombaSqr8(r.data(), top.data());
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(r[i], i == 14 ? 1u : 0u) << i;
  Num x = Make(L(top)), product = Empty();
  ASSERT_CRYPT_STATUS(BigNumSqrLow(product.get(), x.get(), 16), CRYPT_SUCCESS);
  EXPECT_EQ(product->used, 15u);
  // Zero limbs in the middle are multiplied like any other.
  Words holes = {5, 0, 0, 7, 0, kMax, 0, 9};
  CombaMul8(r.data(), holes.data(), ones.data());
  EXPECT_EQ(ToMpz(L(r)).Hex(), Product(L(holes), L(ones)).Hex());
}

// The sizes that stay on the schoolbook path, told apart by what the
// kernels would do differently: comba writes limb 15 (schoolbook with 15
// result limbs does not), Karatsuba takes a scratch allocation.
TEST_F(BigNumTest, SchoolbookPathSizes) {
  Shapes shapes(3);
  Num a8 = Make(Operand(shapes, 8, Fill::kRandom, false)),
      b8 = Make(Operand(shapes, 8, Fill::kRandom, true));
  Num r = Empty();
  ASSERT_CRYPT_STATUS(BigNumGrow(r.get(), 40), CRYPT_SUCCESS);
  UINT64 *limbs = r->limbs;
  std::fill(limbs, limbs + r->capacity, kGuard);
  ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), a8.get(), b8.get(), 15), CRYPT_SUCCESS);
  EXPECT_EQ(limbs[15], kGuard);
  Mpz truncated;
  mpz_fdiv_r_2exp(truncated.get(), Product(LimbsOf(a8.get()), LimbsOf(b8.get())).get(), 64 * 15);
  EXPECT_EQ(ToMpz(r.get()).Hex(), truncated.Hex());
  // Whole 8 x 8 product: comba, same array, limbs from 16 on untouched.
  ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), a8.get(), b8.get(), 16), CRYPT_SUCCESS);
  EXPECT_EQ(r->limbs, limbs);
  EXPECT_EQ(limbs[16], kGuard);

  struct Shape {
    size_t a, b, result;
    bool karatsuba;
  };
  for (Shape shape : {Shape{7, 9, 16, false}, Shape{24, 24, 48, false}, Shape{32, 32, 63, false},
                      Shape{32, 16, 48, false}, Shape{32, 32, 64, true}, Shape{16, 16, 32, true}}) {
    Limbs x = Operand(shapes, shape.a, Fill::kRandom, false),
          y = Operand(shapes, shape.b, Fill::kRandom, true);
    Num nx = Make(x), ny = Make(y), out = Empty();
    ASSERT_CRYPT_STATUS(BigNumGrow(out.get(), 70), CRYPT_SUCCESS);
    const uint64_t before = foundation.AllocationCount();
    ASSERT_CRYPT_STATUS(BigNumMulLow(out.get(), nx.get(), ny.get(), UINT32(shape.result)),
                        CRYPT_SUCCESS);
    EXPECT_EQ(foundation.AllocationCount() - before, shape.karatsuba ? 1u : 0u)
        << shape.a << "x" << shape.b;
    Mpz expected;
    mpz_fdiv_r_2exp(expected.get(), Product(x, y).get(), 64 * shape.result);
    EXPECT_EQ(ToMpz(out.get()).Hex(), expected.Hex());
  }
}

// A result longer than the operands' product (as the Montgomery step asks
// for) reads no operand limb past `used`, whatever the record holds there.
TEST_F(BigNumTest, ResultPastTheProductReadsNoLimbPastUsed) {
  Shapes shapes(5);
  for (size_t n : {1, 3, 7, 9}) {
    Limbs x = Operand(shapes, n, Fill::kRandom, false),
          y = Operand(shapes, n + 1, Fill::kRandom, true);
    Num nx = Make(x), ny = Make(y), product = Empty(), square = Empty();
    for (BigNum *operand : {nx.get(), ny.get()}) {
      ASSERT_CRYPT_STATUS(BigNumGrow(operand, 4 * UINT32(n) + 8), CRYPT_SUCCESS);
      std::fill(operand->limbs + operand->used, operand->limbs + operand->capacity, kGuard);
    }
    const UINT32 resultLimbs = 4 * UINT32(n) + 6;
    ASSERT_CRYPT_STATUS(BigNumMulLow(product.get(), nx.get(), ny.get(), resultLimbs),
                        CRYPT_SUCCESS);
    EXPECT_EQ(ToMpz(product.get()).Hex(), Product(x, y).Hex()) << n;
    ASSERT_CRYPT_STATUS(BigNumSqrLow(square.get(), nx.get(), resultLimbs), CRYPT_SUCCESS);
    EXPECT_EQ(ToMpz(square.get()).Hex(), Product(x, x).Hex()) << n;
  }
}

#if !FIV_LEAN
TEST_F(BigNumTest, KaratsubaScratchFailureLeavesTheResultArray) {
  Shapes shapes(4);
  Num a = Make(Operand(shapes, 32, Fill::kRandom, false)), r = Make({1, 2, 3});
  UINT64 *limbs = r->limbs;
  test_support::FaultInjector faults(foundation);
  faults.FailNthAllocation(1);
  EXPECT_CRYPT_STATUS(BigNumSqrLow(r.get(), a.get(), 64), CRYPT_E_OUT_OF_MEMORY);
  EXPECT_EQ(r->limbs, limbs);
  EXPECT_EQ(r->used, 0u);
  // The scratch succeeds, the result's growth fails.
  Num b = Make(LimbsOf(a.get()));
  faults.FailNthAllocation(2);
  EXPECT_CRYPT_STATUS(BigNumMulLow(r.get(), a.get(), b.get(), 64), CRYPT_E_OUT_OF_MEMORY);
  EXPECT_EQ(r->used, 0u);
}
#else
// The lean build's Karatsuba scratch lies in the result's array, past the
// product: one allocation where the result is too small (none where it has
// room), a failed one reads as zero, and the product is the default's.
TEST_F(BigNumTest, KaratsubaScratchLiesInTheResultArray) {
  Shapes shapes(4);
  Num a = Make(Operand(shapes, 32, Fill::kRandom, false)), r = Make({1, 2, 3});
  Num b = Make(Operand(shapes, 32, Fill::kRandom, false));
  test_support::FaultInjector faults(foundation);
  faults.FailNthAllocation(1);
  EXPECT_CRYPT_STATUS(BigNumMulLow(r.get(), a.get(), b.get(), 64), CRYPT_E_OUT_OF_MEMORY);
  EXPECT_EQ(r->used, 0u);
  faults.FailNthAllocation(0);
  const host::MemoryUsage before = foundation.Usage();
  ASSERT_CRYPT_STATUS(BigNumMulLow(r.get(), a.get(), b.get(), 64), CRYPT_SUCCESS);
  EXPECT_EQ(foundation.Usage().poolAllocations, before.poolAllocations + 1);
  EXPECT_GE(r->capacity, 6u * 32);
  ASSERT_CRYPT_STATUS(BigNumSqrLow(r.get(), a.get(), 64), CRYPT_SUCCESS);
  EXPECT_EQ(foundation.Usage().poolAllocations, before.poolAllocations + 1);
  Num square = Empty();
  ASSERT_CRYPT_STATUS(BigNumMulSchoolbook(square.get(), a.get(), a.get(), 64), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(r.get()), LimbsOf(square.get()));
}
#endif

// The sum of the column products of x * y at and above column `first` of
// digits of `bits` bits (64: limb columns; 32: the IA32 kernel's digits).
Mpz UpperColumnSum(const Limbs &x, const Limbs &y, size_t first, unsigned bits) {
  auto digits = [bits](const Limbs &limbs) {
    std::vector<uint64_t> out;
    for (uint64_t limb : limbs) {
      if (bits == 64) {
        out.push_back(limb);
      } else {
        out.push_back(limb & 0xFFFFFFFFu);
        out.push_back(limb >> 32);
      }
    }
    return out;
  };
  const std::vector<uint64_t> dx = digits(x), dy = digits(y);
  Mpz sum, term;
  for (size_t i = 0; i < dx.size(); ++i) {
    for (size_t j = 0; j < dy.size(); ++j) {
      if (i + j < first) continue;
      mpz_mul(term.get(), ToMpz(Limbs{dx[i]}).get(), ToMpz(Limbs{dy[j]}).get());
      mpz_mul_2exp(term.get(), term.get(), bits * (i + j));
      mpz_add(sum.get(), sum.get(), term.get());
    }
  }
  return sum;
}

// The upper columns of a product (the lean build's Barrett quotient): for
// every first limb of operands of 1 to 34 limbs, exactly the sum of the
// kernel's column products from there up (limbs, or 32-bit digits on IA32),
// zero below it, and within the bound the Barrett quotient relies on; with
// all-ones operands (the largest carries) among the random ones.
TEST_F(BigNumTest, UpperColumnsAreTheProductsFromTheFirstUp) {
  const unsigned digitBits = PEIM_IA32_MULTIPLY_KERNELS ? 32 : 64;
  Shapes shapes(11);
  for (size_t aLimbs : {1, 2, 7, 16, 33, 34}) {
    for (size_t bLimbs : {1, 3, 16, 33}) {
      for (Fill fill : {Fill::kRandom, Fill::kAllOnes}) {
        Limbs x = Operand(shapes, aLimbs, fill, false), y = Operand(shapes, bLimbs, fill, true);
        Num a = Make(x), b = Make(y);
        const Mpz product = Product(x, y);
        for (size_t first = 0; first <= aLimbs + bLimbs; ++first) {
          Num r = Make({7, 7, 7});
          ASSERT_CRYPT_STATUS(BigNumMulSchoolbookUpper(r.get(), a.get(), b.get(), UINT32(first)),
                              CRYPT_SUCCESS);
          const Mpz expected = UpperColumnSum(x, y, first * 64 / digitBits, digitBits);
          ASSERT_EQ(ToMpz(r.get()).Hex(), expected.Hex())
              << aLimbs << "x" << bLimbs << " from " << first;
          // product - r < 2 * first * 2^(64 * (first + 1))
          Mpz shortfall, bound;
          mpz_sub(shortfall.get(), product.get(), expected.get());
          mpz_setbit(bound.get(), 64 * (first + 1));
          mpz_mul_ui(bound.get(), bound.get(), 2 * first);
          ASSERT_TRUE(first == 0 ? mpz_sgn(shortfall.get()) == 0
                                 : mpz_cmp(shortfall.get(), bound.get()) < 0);
        }
      }
    }
  }
}

TEST(LimbHelpers, CompareSubtractAndAdd) {
  UINT64 a[3] = {5, 7, 9}, b[3] = {6, 7, 9};
  EXPECT_EQ(LimbsCompare(a, b, 3), -1);
  EXPECT_EQ(LimbsCompare(b, a, 3), 1);
  EXPECT_EQ(LimbsCompare(a, a, 3), 0);
  UINT64 zero[3] = {0, 0, 0}, one[3] = {1, 0, 0}, r[3];
  EXPECT_EQ(LimbsSub(r, zero, one, 3), 1u);
  EXPECT_EQ(r[0], kMax);
  EXPECT_EQ(r[2], kMax);
  UINT64 x[2] = {kMax, kMax}, y[2] = {1, 0};
  EXPECT_EQ(LimbsAdd(x, x, y, 2), 1u);  // in place
  EXPECT_EQ(x[0], 0u);
  EXPECT_EQ(x[1], 0u);
  EXPECT_EQ(LimbsAdd(r, a, b, 0), 0u);
  EXPECT_EQ(LimbsSub(r, a, b, -1), 0u);
  // Lengths that exercise the four-limb body and the tail.
  Shapes shapes(8);
  for (INT32 n = 1; n <= 11; ++n) {
    Words p(static_cast<size_t>(n)), q(static_cast<size_t>(n));
    for (auto &w : p) w = shapes.Word();
    for (auto &w : q) w = shapes.Word();
    Words sum(static_cast<size_t>(n)), difference(static_cast<size_t>(n));
    UINT64 carry = LimbsAdd(sum.data(), p.data(), q.data(), n);
    UINT64 borrow = LimbsSub(difference.data(), p.data(), q.data(), n);
    Mpz ms, md, modulus;
    mpz_add(ms.get(), ToMpz(L(p)).get(), ToMpz(L(q)).get());
    mpz_sub(md.get(), ToMpz(L(p)).get(), ToMpz(L(q)).get());
    mpz_fdiv_r_2exp(md.get(), md.get(), 64 * unsigned(n));
    Limbs withCarry = L(sum);
    withCarry.push_back(carry);
    while (!withCarry.empty() && withCarry.back() == 0) withCarry.pop_back();
    EXPECT_EQ(ToMpz(withCarry).Hex(), ms.Hex());
    EXPECT_EQ(ToMpz(L(difference)).Hex(), md.Hex());
    EXPECT_EQ(borrow, mpz_cmp(ToMpz(L(p)).get(), ToMpz(L(q)).get()) < 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace bignum_test
