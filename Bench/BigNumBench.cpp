// SPDX-License-Identifier: BSD-2-Clause-Patent
// Multi-precision kernels against GMP: products and squares (schoolbook, and
// comba or Karatsuba through the routing entries) and division at 8 to 128
// limbs of 64 bits (GMP's limbs are counted in the same bits
// on either word size).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bench/BenchSupport.h"
#include "Crypto/BigNum/BigNum.h"
#include "Host/PeiFoundation.h"

namespace {

std::vector<uint64_t> RandomLimbs(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(n);
  for (auto &w : v) w = rng();
  v.back() |= UINT64{1} << 63;
  return v;
}

BigNum *Record(const std::vector<uint64_t> &limbs) {
  BigNum *a = nullptr;
  BigNumAcquire(&a, nullptr);
  for (size_t i = 0; i < limbs.size(); ++i) BigNumSetLimb(a, UINT32(i), limbs[i]);
  return a;
}

// GMP limbs for the same bits.
std::vector<mp_limb_t> GmpLimbs(const std::vector<uint64_t> &limbs) {
  std::vector<mp_limb_t> out(limbs.size() * 64 / GMP_NUMB_BITS);
  std::memcpy(out.data(), limbs.data(), limbs.size() * 8);
  return out;
}

enum class Kind { kMul, kSqr };

void OursSchoolbook(benchmark::State &state, Kind kind, size_t n) {
  bench::FoundationRun run;
  BigNum *a = Record(RandomLimbs(n, 1)), *b = Record(RandomLimbs(n, 2)), *r = Record({});
  BigNumGrow(r, UINT32(2 * n));
  for (auto _ : state) {
    if (kind == Kind::kMul) {
      BigNumMulSchoolbook(r, a, b, UINT32(2 * n));
    } else {
      BigNumSqrSchoolbook(r, a, UINT32(2 * n));
    }
    benchmark::DoNotOptimize(r->limbs);
  }
}

void OursRouted(benchmark::State &state, Kind kind, size_t n) {
  bench::FoundationRun run;
  BigNum *a = Record(RandomLimbs(n, 1)), *b = Record(RandomLimbs(n, 2)), *r = Record({});
  BigNumGrow(r, UINT32(2 * n));
  for (auto _ : state) {
    if (kind == Kind::kMul) {
      BigNumMulLow(r, a, b, UINT32(2 * n));
    } else {
      BigNumSqrLow(r, a, UINT32(2 * n));
    }
    benchmark::DoNotOptimize(r->limbs);
  }
}

// The bare kernels on limb arrays with a scratch made once: comba at 8
// limbs, Karatsuba from 16.
// A vector's limbs as the kernels take them: the vector's storage comes from
// operator new, aligned for any limb, though a 32-bit host aligns its own
// 64-bit integers to 4 only.
UINT64 *KernelLimbs(std::vector<unsigned long long> &v) {
  return static_cast<UINT64 *>(static_cast<void *>(v.data()));
}

void OursKernel(benchmark::State &state, Kind kind, size_t n) {
  auto a = RandomLimbs(n, 1), b = RandomLimbs(n, 2);
  std::vector<unsigned long long> xv(a.begin(), a.end()), yv(b.begin(), b.end()), rv(2 * n),
      sv(4 * n);
  UINT64 *x = KernelLimbs(xv), *y = KernelLimbs(yv), *r = KernelLimbs(rv), *s = KernelLimbs(sv);
  for (auto _ : state) {
    if (n == 8) {
      kind == Kind::kMul ? CombaMul8(r, x, y) : CombaSqr8(r, x);
    } else if (kind == Kind::kMul) {
      KaratsubaMul(r, x, y, s, INT32(n));
    } else {
      KaratsubaSqr(r, x, s, INT32(n));
    }
    benchmark::DoNotOptimize(r);
  }
}

void Gmp(benchmark::State &state, Kind kind, size_t n) {
  auto a = GmpLimbs(RandomLimbs(n, 1)), b = GmpLimbs(RandomLimbs(n, 2));
  std::vector<mp_limb_t> r(2 * a.size());
  for (auto _ : state) {
    if (kind == Kind::kMul) {
      mpn_mul_n(r.data(), a.data(), b.data(), mp_size_t(a.size()));
    } else {
      mpn_sqr(r.data(), a.data(), mp_size_t(a.size()));
    }
    benchmark::DoNotOptimize(r.data());
  }
}

// A 2n-limb dividend by an n-limb divisor: the shape of a modular reduction.
void OursDivide(benchmark::State &state, size_t n) {
  bench::FoundationRun run;
  BigNumPool pool = nullptr;
  BigNum *x = Record(RandomLimbs(2 * n, 3)), *y = Record(RandomLimbs(n, 4));
  BigNum *q = Record({}), *r = Record({});
  for (auto _ : state) {
    q->negative = 0;
    BigNumDivMod(q, x, y, r, &pool);
    benchmark::DoNotOptimize(r->limbs);
  }
}

void GmpDivide(benchmark::State &state, size_t n) {
  mpz_t x, y, q, r;
  mpz_inits(x, y, q, r, nullptr);
  auto xl = RandomLimbs(2 * n, 3), yl = RandomLimbs(n, 4);
  mpz_import(x, xl.size(), -1, 8, 0, 0, xl.data());
  mpz_import(y, yl.size(), -1, 8, 0, 0, yl.data());
  for (auto _ : state) {
    mpz_tdiv_qr(q, r, x, y);
    benchmark::DoNotOptimize(r);
  }
  mpz_clears(x, y, q, r, nullptr);
}

const int kRegistered = [] {
  for (size_t n : {8, 16, 32, 64, 128}) {
    std::string size = "_" + std::to_string(n) + "limbs";
    for (Kind kind : {Kind::kMul, Kind::kSqr}) {
      std::string op = kind == Kind::kMul ? "Mul" : "Sqr";
      benchmark::RegisterBenchmark((op + "Schoolbook" + size + "/Ours").c_str(), OursSchoolbook,
                                   kind, n);
      benchmark::RegisterBenchmark((op + "Schoolbook" + size + "/GMP").c_str(), Gmp, kind, n);
      std::string kernel = n == 8 ? "Comba" : "Karatsuba";
      benchmark::RegisterBenchmark((op + kernel + size + "/Ours").c_str(), OursKernel, kind, n);
      benchmark::RegisterBenchmark((op + kernel + size + "/GMP").c_str(), Gmp, kind, n);
      // Through the routing entry, which also takes the Karatsuba scratch
      // from PEI pool memory on every product.
      benchmark::RegisterBenchmark((op + "Routed" + size + "/Ours").c_str(), OursRouted, kind, n);
      benchmark::RegisterBenchmark((op + "Routed" + size + "/GMP").c_str(), Gmp, kind, n);
    }
    benchmark::RegisterBenchmark(("DivMod_2n_by" + size + "/Ours").c_str(), OursDivide, n);
    benchmark::RegisterBenchmark(("DivMod_2n_by" + size + "/GMP").c_str(), GmpDivide, n);
  }
  return 0;
}();

}  // namespace
