// SPDX-License-Identifier: BSD-2-Clause-Patent
// Allocation failure walked through every allocation of an operation: the
// first failing status comes back, nothing crashes, and with a pool every
// temporary is back in it.
#include <functional>

#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/FailureWalk.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

size_t PoolSize(BigNumPool pool) {
  size_t n = 0;
  for (BigNum *p = pool; p != nullptr; p = p->next) ++n;
  return n;
}

using test_support::Injector;

void WalkFailures(host::PeiFoundation &foundation,
                  const std::function<CRYPT_STATUS(Injector &)> &operation,
                  const std::function<void(CRYPT_STATUS)> &check) {
  test_support::WalkFailures<CRYPT_STATUS>(foundation, CRYPT_SUCCESS, operation, check);
}

using FailureTest = BigNumTest;

TEST_F(FailureTest, Grow) {
  WalkFailures(
      foundation,
      [](Injector &injector) {
        Num a = Make({1, 2, 3});
        injector.Arm();
        CRYPT_STATUS status = BigNumGrow(a.get(), 40);
        EXPECT_EQ(LimbsOf(a.get()), (Limbs{1, 2, 3}));  // the value survives
        return status;
      },
      [](CRYPT_STATUS status) { EXPECT_CRYPT_STATUS(status, CRYPT_E_OUT_OF_MEMORY); });
}

TEST_F(FailureTest, SignedAddWithItsTemporary) {
  // |a| < |b| with different signs: the temporary copy path.
  Num b = Make({1, 2, 3, 4, 5, 6, 7, 8, 9});
  WalkFailures(
      foundation,
      [&](Injector &injector) {
        Num a = Make({5}, true);
        BigNumPool pool = nullptr;
        injector.Arm();
        CRYPT_STATUS status = BigNumAdd(a.get(), b.get(), &pool);
        // The one temporary is back in the pool whenever it was made.
        EXPECT_LE(PoolSize(pool), 1u);
        if (status == CRYPT_SUCCESS) {
          EXPECT_EQ(PoolSize(pool), 1u);
        }
        DrainPool(&pool);
        return status;
      },
      [](CRYPT_STATUS status) { EXPECT_CRYPT_STATUS(status, CRYPT_E_OUT_OF_MEMORY); });
}

TEST_F(FailureTest, DivisionReturnsEveryTemporaryToThePool) {
  Shapes shapes(5);
  Limbs x(31), y(12);
  for (auto &w : x) w = shapes.Word();
  for (auto &w : y) w = shapes.Word() >> 1;  // the division must normalize
  for (bool warmPool : {false, true}) {
    WalkFailures(
        foundation,
        [&](Injector &injector) {
          Num a = Make(x), b = Make(y), q = Empty(), r = Empty();
          BigNumPool pool = nullptr;
          if (warmPool) {
            // Two pooled records without storage: the walk then reaches the
            // limb allocations of pooled records.
            for (int i = 0; i < 2; ++i) {
              BigNum *p = nullptr;
              BigNumAcquire(&p, nullptr);
              BigNumRelease(&p, &pool);
            }
          }
          injector.Arm();
          CRYPT_STATUS status = BigNumDivMod(q.get(), a.get(), b.get(), r.get(), &pool);
          if (warmPool || status == CRYPT_SUCCESS) {
            EXPECT_EQ(PoolSize(pool), 2u);  // both temporaries are back
          } else {
            EXPECT_LE(PoolSize(pool), 2u);
          }
          EXPECT_EQ(LimbsOf(a.get()), x);
          DrainPool(&pool);
          return status;
        },
        [](CRYPT_STATUS status) { EXPECT_CRYPT_STATUS(status, CRYPT_E_OUT_OF_MEMORY); });
  }
}

}  // namespace
}  // namespace bignum_test
