// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers for the multi-precision tests: records made from limb vectors,
// conversion to and from GMP, and operands shaped to hit the edges.
#ifndef TESTS_CRYPTO_BIGNUM_BIGNUMTESTSUPPORT_H_
#define TESTS_CRYPTO_BIGNUM_BIGNUMTESTSUPPORT_H_

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Crypto/BigNum/BigNum.h"
#include "Host/PeiFoundation.h"

namespace bignum_test {

using Limbs = std::vector<uint64_t>;

// Owns a record and releases it (wiping, no pool) when it goes.
struct Releaser {
  void operator()(BigNum *p) const { BigNumRelease(&p, nullptr); }
};
using Num = std::unique_ptr<BigNum, Releaser>;

inline Num Make(const Limbs &limbs, bool negative = false) {
  BigNum *p = nullptr;
  EXPECT_EQ(BigNumAcquire(&p, nullptr), CRYPT_SUCCESS);
  for (size_t i = 0; i < limbs.size(); ++i) {
    EXPECT_EQ(BigNumSetLimb(p, uint32_t(i), limbs[i]), CRYPT_SUCCESS);
  }
  p->negative = negative ? 1 : 0;
  return Num(p);
}

inline Num Empty() { return Make({}); }

inline Limbs LimbsOf(const BigNum *a) { return Limbs(a->limbs, a->limbs + a->used); }

// Releases (wiping) every record a pool holds and empties it; returns how
// many there were.
inline size_t DrainPool(BigNumPool *pool) {
  size_t records = 0;
  while (*pool != nullptr) {
    BigNum *p = *pool;
    *pool = p->next;
    BigNumRelease(&p, nullptr);
    ++records;
  }
  return records;
}

// A GMP integer that clears itself.
class Mpz {
 public:
  Mpz() { mpz_init(v_); }
  explicit Mpz(const char *decimalOrHex) { mpz_init_set_str(v_, decimalOrHex, 0); }
  ~Mpz() { mpz_clear(v_); }
  Mpz(const Mpz &o) { mpz_init_set(v_, o.v_); }
  Mpz &operator=(const Mpz &o) {
    mpz_set(v_, o.v_);
    return *this;
  }
  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }
  std::string Hex() const {
    char *s = mpz_get_str(nullptr, 16, v_);
    std::string out(s);
    void (*freeFunction)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFunction);
    freeFunction(s, out.size() + 1);
    return out;
  }

 private:
  mpz_t v_;
};

inline Mpz ToMpz(const Limbs &limbs, bool negative = false) {
  Mpz m;
  if (!limbs.empty()) mpz_import(m.get(), limbs.size(), -1, sizeof(uint64_t), 0, 0, limbs.data());
  if (negative) mpz_neg(m.get(), m.get());
  return m;
}

inline Mpz ToMpz(const BigNum *a) { return ToMpz(LimbsOf(a), a->negative != 0); }

inline Limbs FromMpz(const Mpz &m) {
  size_t count = (mpz_sizeinbase(m.get(), 2) + 63) / 64;
  Limbs limbs(count + 1, 0);
  size_t written = 0;
  mpz_export(limbs.data(), &written, -1, sizeof(uint64_t), 0, 0, m.get());
  limbs.resize(written);
  return limbs;
}

// The normalized form: no zero top limb.
inline ::testing::AssertionResult Normalized(const BigNum *a) {
  if (a->used > a->capacity) return ::testing::AssertionFailure() << "used > capacity";
  if (a->used > 0 && a->limbs[a->used - 1] == 0)
    return ::testing::AssertionFailure() << "zero top limb";
  return ::testing::AssertionSuccess();
}

// Operands shaped to hit edges: random, all-ones, single bits, top bit set
// or clear, sparse, limbs near 2^63.
class Shapes {
 public:
  explicit Shapes(uint32_t seed) : rng_(seed) {}
  uint64_t Word() { return (uint64_t(rng_()) << 32) ^ rng_(); }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : rng_() % n; }

  Limbs Operand(size_t length) {
    Limbs v(length);
    switch (Below(7)) {
      case 0:
        for (auto &w : v) w = ~uint64_t{0};
        break;
      case 1:
        if (length) v[Below(uint32_t(length))] = uint64_t{1} << Below(64);
        break;
      case 2:
        for (auto &w : v) w = Below(4) == 0 ? Word() : 0;
        break;
      case 3:
        for (auto &w : v) w = Word();
        if (length) v.back() |= uint64_t{1} << 63;
        break;
      case 4:
        for (auto &w : v) w = Word();
        if (length) v.back() >>= 1 + Below(63);
        break;
      case 5:
        for (auto &w : v) w = (Below(2) ? uint64_t{1} << 63 : ~uint64_t{0} >> 1) + Below(3) - 1;
        break;
      default:
        for (auto &w : v) w = Word();
    }
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
  }

  // An operand that differs from `base` only in its lowest limb.
  Limbs NearlyEqual(Limbs base) {
    if (!base.empty()) base[0] ^= 1 + Below(3);
    while (!base.empty() && base.back() == 0) base.pop_back();
    return base;
  }

 private:
  std::mt19937 rng_;
};

// Every test of the library runs on our PEI foundation, which supplies the
// pool memory.
class BigNumTest : public ::testing::Test {
 protected:
  host::PeiFoundation foundation;
};

}  // namespace bignum_test

#endif  // TESTS_CRYPTO_BIGNUM_BIGNUMTESTSUPPORT_H_
