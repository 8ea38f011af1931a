// SPDX-License-Identifier: BSD-2-Clause-Patent
// Moduli no real key has, with their factorisations, and signatures made
// under them: what anyone can forge for a platform whose key file is erased
// flash (every byte 0xFF), a repeated-byte placeholder or a repeated unit.
//
// 2^(2^m) - 1 is the product of the Fermat numbers F0 ... F(m-1), whose
// factors up to F10 are public: F0 to F4 are prime, and F5 to F10 split into
// the small factors below and a cofactor (itself prime, which is checked).
// So 2^2048 - 1 (256 bytes of 0xFF) and 2^1024 - 1 (128 bytes) are products
// of known distinct primes, and d = e^-1 mod lcm(p - 1) signs under them.
#ifndef TESTS_SUPPORT_FACTOREDMODULUS_H_
#define TESTS_SUPPORT_FACTOREDMODULUS_H_

#include <gmp.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Host/RsaSigner.h"

namespace test_support {

// A GMP integer that clears itself.
class BigInteger {
 public:
  BigInteger() { mpz_init(v_); }
  explicit BigInteger(const char *decimal) { mpz_init_set_str(v_, decimal, 10); }
  BigInteger(const BigInteger &other) { mpz_init_set(v_, other.v_); }
  BigInteger &operator=(const BigInteger &other) {
    mpz_set(v_, other.v_);
    return *this;
  }
  ~BigInteger() { mpz_clear(v_); }
  mpz_ptr get() { return v_; }
  mpz_srcptr get() const { return v_; }

 private:
  mpz_t v_;
};

// The prime factors of the Fermat numbers F(from) ... F(to - 1), to <= 11.
inline std::vector<BigInteger> FermatPrimes(unsigned from, unsigned to) {
  // The known factors of F5 ... F10 but the last (cofactor) of each.
  static const std::vector<std::vector<const char *>> kKnownFactors = {
      {"641"},
      {"274177"},
      {"59649589127497217"},
      {"1238926361552897"},
      {"2424833", "7455602825647884208337395736200454918783366342657"},
      {"45592577", "6487031809", "4659775785220018543264560743076778192897"},
  };
  if (to > 11) throw std::invalid_argument("Fermat numbers up to F10 only");
  std::vector<BigInteger> primes;
  for (unsigned k = from; k < to; ++k) {
    BigInteger fermat;
    mpz_ui_pow_ui(fermat.get(), 2, 1ul << k);
    mpz_add_ui(fermat.get(), fermat.get(), 1);
    if (k >= 5) {
      for (const char *known : kKnownFactors[k - 5]) {
        BigInteger factor(known);
        if (!mpz_divisible_p(fermat.get(), factor.get()))
          throw std::logic_error("not a factor of its Fermat number");
        mpz_divexact(fermat.get(), fermat.get(), factor.get());
        primes.push_back(factor);
      }
    }
    if (mpz_probab_prime_p(fermat.get(), 30) == 0) throw std::logic_error("cofactor not prime");
    primes.push_back(fermat);
  }
  return primes;
}

// log2 of a power of two.
inline unsigned Log2(size_t powerOfTwo) {
  unsigned log = 0;
  while ((size_t{1} << log) < powerOfTwo) ++log;
  if ((size_t{1} << log) != powerOfTwo) throw std::invalid_argument("not a power of two");
  return log;
}

// The prime factors of 2^(8 * bytes) - 1, for 128 or 256 bytes.
inline std::vector<BigInteger> ErasedModulusPrimes(size_t bytes) {
  if (bytes != 128 && bytes != 256) {
    throw std::invalid_argument("erased moduli of 128 or 256 bytes only");
  }
  return FermatPrimes(0, Log2(8 * bytes));
}

// The prime factors of a `bytes`-byte number whose bytes repeat a unit of
// `unitBytes` bytes (both powers of two), the unit being the product of
// `unitPrimes`: unit * (2^(8 bytes) - 1) / (2^(8 unitBytes) - 1), and the
// quotient is the product of the Fermat numbers from F(log2(8 unitBytes)).
// A placeholder key file that repeats a 64-bit word or a 16-byte text is
// such a number: its factors are public once the unit's are.
inline std::vector<BigInteger> RepeatedUnitPrimes(const std::vector<BigInteger> &unitPrimes,
                                                  size_t unitBytes, size_t bytes) {
  std::vector<BigInteger> primes = FermatPrimes(Log2(8 * unitBytes), Log2(8 * bytes));
  primes.insert(primes.end(), unitPrimes.begin(), unitPrimes.end());
  return primes;
}

// The big-endian bytes of `v`, as many as it needs (none for zero).
inline host::Bytes BytesOf(const BigInteger &v) {
  host::Bytes bytes((mpz_sizeinbase(v.get(), 2) + 7) / 8);
  size_t written = 0;
  mpz_export(bytes.data(), &written, 1, 1, 1, 0, v.get());
  bytes.resize(written);
  return bytes;
}

// The big-endian bytes of the product of `primes`.
inline host::Bytes ModulusOf(const std::vector<BigInteger> &primes) {
  BigInteger n;
  mpz_set_ui(n.get(), 1);
  for (const BigInteger &p : primes) mpz_mul(n.get(), n.get(), p.get());
  return BytesOf(n);
}

// The first prime above `start` with p - 1 prime to `e`, so that e has an
// inverse modulo lambda of a product of such primes (e = 3 divides p - 1
// for about half of all primes).
inline BigInteger PrimeAbove(const BigInteger &start, unsigned long e) {
  BigInteger p = start, pMinusOne;
  do {
    mpz_nextprime(p.get(), p.get());
    mpz_sub_ui(pMinusOne.get(), p.get(), 1);
  } while (mpz_gcd_ui(nullptr, pMinusOne.get(), e) != 1);
  return p;
}

// block^d mod n, n the product of the distinct `primes`, d = e^-1 mod
// lcm(p - 1): the signature of `block` as the holder of those factors makes
// it, as many bytes as n.
inline host::Bytes SignUnderFactoredModulus(const std::vector<BigInteger> &primes, unsigned long e,
                                            const host::Bytes &block) {
  BigInteger n, lambda, pMinus1, d, exponent, m, s;
  mpz_set_ui(n.get(), 1);
  mpz_set_ui(lambda.get(), 1);
  for (const BigInteger &p : primes) {
    mpz_mul(n.get(), n.get(), p.get());
    mpz_sub_ui(pMinus1.get(), p.get(), 1);
    mpz_lcm(lambda.get(), lambda.get(), pMinus1.get());
  }
  mpz_set_ui(exponent.get(), e);
  if (mpz_invert(d.get(), exponent.get(), lambda.get()) == 0)
    throw std::logic_error("e is not invertible modulo lambda(n)");
  mpz_import(m.get(), block.size(), 1, 1, 1, 0, block.data());
  mpz_powm(s.get(), m.get(), d.get(), n.get());
  const size_t k = (mpz_sizeinbase(n.get(), 2) + 7) / 8;
  host::Bytes signature(k, 0);
  size_t written = 0;
  host::Bytes value(k);
  mpz_export(value.data(), &written, 1, 1, 1, 0, s.get());
  std::copy(value.begin(), value.begin() + std::ptrdiff_t(written),
            signature.end() - std::ptrdiff_t(written));
  return signature;
}

// The PKCS#1 v1.5 type-1 block of `bytes` bytes for a digest:
// 00 01 FF ... FF 00 DigestInfo digest.
inline host::Bytes Type1Block(size_t bytes, host::Digest kind, const host::Bytes &digest) {
  static const host::Bytes kSha256Info = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x01, 0x05, 0x00, 0x04, 0x20};
  static const host::Bytes kSha1Info = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                        0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
  const host::Bytes &info = kind == host::Digest::kSha256 ? kSha256Info : kSha1Info;
  host::Bytes block = {0x00, 0x01};
  block.resize(bytes - info.size() - digest.size() - 1, 0xFF);
  block.push_back(0x00);
  block.insert(block.end(), info.begin(), info.end());
  block.insert(block.end(), digest.begin(), digest.end());
  return block;
}

}  // namespace test_support

#endif  // TESTS_SUPPORT_FACTOREDMODULUS_H_
