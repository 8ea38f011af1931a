// SPDX-License-Identifier: BSD-2-Clause-Patent
// Allocation failures walked through whole exponentiations and a Montgomery
// context, one row per path: the first failing step's status comes back,
// the result slot holds what the contract allows for that path, and every
// record the operation took comes back to the pool on every failing step.
#include <algorithm>

#include "Crypto/ModExp/ModExp.h"
#include "Crypto/ModExp/Montgomery.h"
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/FailureWalk.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

// A sentinel the result slot holds before the call: on failure the contract
// allows "what it held before, or null", and each path picks one.
BigNum *const kSentinel = reinterpret_cast<BigNum *>(0x10);

enum class FailedSlot { kKeepsSentinel, kNullOnlyInTheLastStep };

struct FailureCase {
  const char *name;
  size_t modulusLimbs;
  Limbs exponent;
  FailedSlot failedSlot;
  friend void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }
};

// The Barrett path keeps what the slot held (it writes only on success).
// The Montgomery path's last step (the conversion out of Montgomery form)
// nulls the slot before it makes the result, so a failure there leaves null
// and any earlier failure leaves what the slot held. The three-limb
// exponent takes the Montgomery path where the library has it.
const FailureCase kCases[] = {
    {"BarrettOneLimbExponent", 6, {0x10001}, FailedSlot::kKeepsSentinel},
    {FIV_MONTGOMERY ? "MontgomeryThreeLimbExponent" : "BarrettThreeLimbExponent",
     16,
     {0x123456789ull, 0xFEDCBA98ull, 1},
     FIV_MONTGOMERY ? FailedSlot::kNullOnlyInTheLastStep : FailedSlot::kKeepsSentinel},
};

// A pool of `count` records without limb arrays: every record the
// operation takes comes from it, so that afterwards it must hold `count`
// again, and the failures the walk injects strike the limb arrays.
BigNumPool EmptyRecords(size_t count) {
  BigNumPool pool = nullptr;
  std::vector<BigNum *> made(count, nullptr);
  for (BigNum *&record : made) EXPECT_CRYPT_STATUS(BigNumAcquire(&record, nullptr), CRYPT_SUCCESS);
  for (BigNum *&record : made) EXPECT_CRYPT_STATUS(BigNumRelease(&record, &pool), CRYPT_SUCCESS);
  return pool;
}

class ExpModFailureTest : public BigNumTest, public testing::WithParamInterface<FailureCase> {
 protected:
  // One exponentiation from a slot holding the sentinel; on success the
  // result goes to `pool` (or is released), and the slot is checked.
  CRYPT_STATUS Run(const Limbs &base, const Limbs &modulus, BigNumPool *pool) {
    Num b = Make(base), x = Make(GetParam().exponent), mod = Make(modulus);
    BigNum *result = kSentinel;
    injector->Arm();
    CRYPT_STATUS status = BigNumExpMod(b.get(), x.get(), mod.get(), &result, pool);
    if (status == CRYPT_SUCCESS) {
      EXPECT_CRYPT_STATUS(BigNumRelease(&result, pool), CRYPT_SUCCESS);
    } else {
      EXPECT_TRUE(result == kSentinel || result == nullptr);
      failedSlots.push_back(result);
    }
    return status;
  }
  test_support::Injector *injector = nullptr;
  std::vector<BigNum *> failedSlots;  // the slot after each failed call, in walk order
};

TEST_P(ExpModFailureTest, FirstStatusResultSlotAndEveryRecordBack) {
  Shapes shapes(21);
  Limbs m = shapes.Operand(UINT32(GetParam().modulusLimbs));
  m[0] |= 1;
  m.back() |= 1;
  const Limbs base = shapes.Operand(UINT32(GetParam().modulusLimbs - 1));
  // How many records the exponentiation holds at its peak: run once with an
  // empty pool and count what comes back.
  size_t records = 0;
  {
    test_support::FaultInjector faults(foundation);
    test_support::Injector probe{foundation, faults, 0};
    injector = &probe;
    BigNumPool counting = nullptr;
    ASSERT_CRYPT_STATUS(Run(base, m, &counting), CRYPT_SUCCESS);
    records = DrainPool(&counting);
  }
  ASSERT_GE(records, 4u);
  for (bool withPool : {false, true}) {
    SCOPED_TRACE(withPool);
    test_support::WalkFailures<CRYPT_STATUS>(
        foundation, CRYPT_SUCCESS,
        [&](test_support::Injector &walk) {
          injector = &walk;
          BigNumPool pool = withPool ? EmptyRecords(records) : nullptr;
          CRYPT_STATUS status = Run(base, m, withPool ? &pool : nullptr);
          EXPECT_EQ(DrainPool(&pool), withPool ? records : 0u);
          return status;
        },
        [](CRYPT_STATUS status) { EXPECT_CRYPT_STATUS(status, CRYPT_E_OUT_OF_MEMORY); });
    // The nulls, if the path leaves any, are the walk's last failures: those
    // of the last step.
    size_t firstNull =
        std::find(failedSlots.begin(), failedSlots.end(), nullptr) - failedSlots.begin();
    EXPECT_EQ(std::count(failedSlots.begin(), failedSlots.end(), nullptr),
              std::ptrdiff_t(failedSlots.size() - firstNull));
    if (GetParam().failedSlot == FailedSlot::kKeepsSentinel) {
      EXPECT_EQ(firstNull, failedSlots.size());
    } else {
      EXPECT_LT(firstNull, failedSlots.size());
      EXPECT_GT(firstNull, 0u);
    }
    failedSlots.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExpModFailureTest, testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

// A context filled from a pool gives every record back to it, after a
// failed fill too (its number fields then null).
TEST_F(BigNumTest, MontgomeryContextFailuresGiveEveryRecordBack) {
  Shapes shapes(5);
  Limbs m = shapes.Operand(8);
  m[0] |= 1;
  m.back() |= 1;
  Num mod = Make(m);
  BigNumPool counting = nullptr;
  MontgomeryContext context{};
  ASSERT_CRYPT_STATUS(MontgomeryContextInit(&context, mod.get(), &counting), CRYPT_SUCCESS);
  MontgomeryContextClear(&context, &counting);
  const size_t records = DrainPool(&counting);
  test_support::WalkFailures<CRYPT_STATUS>(
      foundation, CRYPT_SUCCESS,
      [&](test_support::Injector &injector) {
        BigNumPool pool = EmptyRecords(records);
        MontgomeryContext filled{};
        injector.Arm();
        CRYPT_STATUS status = MontgomeryContextInit(&filled, mod.get(), &pool);
        if (status != CRYPT_SUCCESS) {
          EXPECT_EQ(filled.radix, nullptr);
          EXPECT_EQ(filled.radixInverse, nullptr);
          EXPECT_EQ(filled.modulus, nullptr);
        }
        MontgomeryContextClear(&filled, &pool);
        EXPECT_EQ(DrainPool(&pool), records);
        return status;
      },
      [](CRYPT_STATUS status) { EXPECT_CRYPT_STATUS(status, CRYPT_E_OUT_OF_MEMORY); });
}

}  // namespace
}  // namespace bignum_test
