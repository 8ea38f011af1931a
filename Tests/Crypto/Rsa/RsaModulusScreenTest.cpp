// SPDX-License-Identifier: BSD-2-Clause-Patent
// The modulus screen against OpenSSL's division by each screened prime:
// placeholders and erased key files are refused with a factor that divides
// them, real keys pass, and on random numbers with and without planted
// factors the screen finds a factor exactly when one of its primes divides.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Crypto/BigNum/BigNum.h"
#include "Crypto/Rsa/RsaModulusScreen.h"
#include "Host/RsaSigner.h"

namespace {

using host::Bytes;

// The primes the screen promises to find.
std::vector<uint32_t> ScreenedPrimes() {
  std::vector<uint32_t> primes;
  for (uint32_t n = 2; n < 256; ++n) {
    bool prime = true;
    for (uint32_t d = 2; d * d <= n; ++d) prime = prime && n % d != 0;
    if (prime) primes.push_back(n);
  }
  primes.insert(primes.end(), {257, 641, 65537, 6700417});
  return primes;
}

// The number's limbs, as the module's record holds them (operator new's
// memory is aligned as UINT64 wants, on 32-bit hosts too), in an array of
// exactly their count: a read past the last limb is AddressSanitizer's to
// see.
struct Limbs {
  explicit Limbs(const Bytes &bigEndian)
      : storage(std::max<size_t>(1, (bigEndian.size() + 7) / 8)) {
    used = BigNumLimbsFromBytes(bigEndian.data(), UINT32(bigEndian.size()), data());
  }
  UINT64 *data() { return reinterpret_cast<UINT64 *>(storage.data()); }
  std::vector<uint64_t> storage;
  UINT32 used;
};

UINT32 Screen(const Bytes &bigEndian) {
  Limbs n(bigEndian);
  return RsaModulusSmallFactor(n.data(), n.used);
}

UINT32 Period(const Bytes &bigEndian) {
  Limbs n(bigEndian);
  return RsaModulusRepeats(n.data(), n.used);
}

// OpenSSL's answer: does any screened prime divide n?
bool OpenSslFindsAFactor(const Bytes &n) {
  BIGNUM *bn = BN_bin2bn(n.data(), int(n.size()), nullptr);
  bool found = BN_is_zero(bn);
  for (uint32_t p : ScreenedPrimes()) found = found || BN_mod_word(bn, p) == 0;
  BN_free(bn);
  return found;
}

bool Divides(uint32_t p, const Bytes &n) {
  BIGNUM *bn = BN_bin2bn(n.data(), int(n.size()), nullptr);
  bool divides = BN_mod_word(bn, p) == 0;
  BN_free(bn);
  return divides;
}

struct PlaceholderCase {
  const char *name;
  size_t bytes;
  uint8_t fill;
  uint32_t factor;  // the one the screen reports
};

constexpr PlaceholderCase kPlaceholders[] = {
    {"Erased2048", 256, 0xFF, 3}, {"Erased1024", 128, 0xFF, 3},  {"PatternA5", 256, 0xA5, 3},
    {"Pattern5A", 256, 0x5A, 2},  {"Pattern01", 256, 0x01, 257}, {"PatternC3", 256, 0xC3, 3},
    {"AllZero", 256, 0x00, 2},    {"ErasedWord", 4, 0xFF, 3},
};

class PlaceholderTest : public testing::TestWithParam<PlaceholderCase> {};

TEST_P(PlaceholderTest, IsRefusedWithAFactorThatDivides) {
  const Bytes n(GetParam().bytes, GetParam().fill);
  EXPECT_EQ(Screen(n), GetParam().factor);
  EXPECT_TRUE(Divides(GetParam().factor, n));
}

INSTANTIATE_TEST_SUITE_P(Moduli, PlaceholderTest, testing::ValuesIn(kPlaceholders),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(RsaModulusScreen, RealKeysPass) {
  for (int bits : {1024, 2048, 4096}) {
    for (unsigned long e : {3ul, 65537ul}) {
      const Bytes n = host::RsaKey::Generate(bits, e).Modulus();
      EXPECT_EQ(Screen(n), 0u) << bits << " bits";
      EXPECT_EQ(Period(n), 0u) << bits << " bits";
    }
  }
}

TEST(RsaModulusScreen, TinyValues) {
  EXPECT_EQ(RsaModulusSmallFactor(nullptr, 0), 2u);  // zero
  EXPECT_EQ(Screen({0x01}), 0u);                     // 1 has no prime factor
  for (uint32_t p : ScreenedPrimes()) {
    Bytes n = {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    EXPECT_EQ(Screen(n), p);  // a screened prime is its own factor
  }
  EXPECT_EQ(Screen({0x01, 0x01}), 257u);  // 257 alone
  EXPECT_EQ(Screen({0x01, 0x07}), 0u);    // 263, the first prime past them
}

// Every product of two odd screened primes below 256: what is reported is
// one of the two. (A residue modulo one group of primes can be a multiple of
// another group's product without being a multiple of any of its own.)
TEST(RsaModulusScreen, ProductsOfTwoScreenedPrimesGiveOneOfThem) {
  std::vector<uint32_t> primes;
  for (uint32_t p : ScreenedPrimes()) {
    if (p > 2 && p < 256) primes.push_back(p);
  }
  for (size_t i = 0; i < primes.size(); ++i) {
    for (size_t j = i + 1; j < primes.size(); ++j) {
      const uint32_t n = primes[i] * primes[j];
      const uint32_t factor =
          Screen({uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
      EXPECT_TRUE(factor == primes[i] || factor == primes[j]) << n << " gave " << factor;
    }
  }
}

// Random numbers of 1 to 64 limbs: every screened prime planted as a factor
// is found (and what is reported divides); unplanted odd numbers are refused
// exactly when OpenSSL finds a screened prime dividing them.
TEST(RsaModulusScreen, AgreesWithOpenSslOnRandomNumbers) {
  std::mt19937_64 random(0x5C12EE4);
  auto randomOdd = [&](int bits) {
    BIGNUM *bn = BN_new();
    Bytes bytes((size_t(bits) + 7) / 8);
    for (uint8_t &b : bytes) b = uint8_t(random());
    bytes.front() |= 0x80;
    bytes.back() |= 1;
    BN_bin2bn(bytes.data(), int(bytes.size()), bn);
    return bn;
  };
  auto bytesOf = [](const BIGNUM *bn) {
    Bytes bytes(size_t(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    return bytes;
  };
  for (int round = 0; round < 40; ++round) {
    const int bits = 8 + int(random() % (64 * 64 - 8));
    for (uint32_t p : ScreenedPrimes()) {
      if (p == 2) continue;
      BIGNUM *n = randomOdd(bits);
      BN_mul_word(n, p);
      Bytes planted = bytesOf(n);
      UINT32 factor = Screen(planted);
      ASSERT_NE(factor, 0u) << p << " planted in a " << bits << "-bit number";
      EXPECT_TRUE(Divides(factor, planted));
      BN_free(n);
    }
    for (int i = 0; i < 50; ++i) {
      BIGNUM *n = randomOdd(bits);
      Bytes value = bytesOf(n);
      UINT32 factor = Screen(value);
      EXPECT_EQ(factor != 0, OpenSslFindsAFactor(value)) << bits << " bits";
      if (factor != 0) {
        EXPECT_TRUE(Divides(factor, value));
      }
      BN_free(n);
    }
  }
}

// The residue modulo 2^32 + 1 reaches its one value outside 32 bits, 2^32,
// for n = k (2^32 + 1) - 1; and sums of digits that fold to exactly 2^32 - 1
// are multiples of it.
TEST(RsaModulusScreen, ResidueEdges) {
  BIGNUM *n = BN_new(), *k = BN_new(), *m = BN_new();
  BN_CTX *context = BN_CTX_new();
  BN_set_word(m, 0xFFFFFFFFul);
  BN_add_word(m, 2);  // 2^32 + 1
  std::mt19937_64 random(7);
  for (int i = 0; i < 200; ++i) {
    Bytes kb(1 + random() % 255);
    for (uint8_t &b : kb) b = uint8_t(random());
    BN_bin2bn(kb.data(), int(kb.size()), k);
    BN_mul(n, k, m, context);
    BN_sub_word(n, 1);
    Bytes value(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, value.data());
    EXPECT_EQ(Screen(value) != 0, OpenSslFindsAFactor(value));
  }
  EXPECT_EQ(Screen({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 3u);
  EXPECT_EQ(Screen({0x01, 0x00, 0x00, 0x00, 0x00}), 2u);    // 2^32
  EXPECT_EQ(Screen({0x01, 0x00, 0x00, 0x00, 0x01}), 641u);  // 2^32 + 1
  BN_free(n);
  BN_free(k);
  BN_free(m);
  BN_CTX_free(context);
}

// ---- Repeating bytes ----

// `unit` repeated until `bytes` bytes, the top unit cut where they end
// (the last bytes of the number are whole units).
Bytes Repeated(const std::string &unit, size_t bytes) {
  Bytes n(bytes);
  for (size_t i = 0; i < bytes; ++i)
    n[bytes - 1 - i] = uint8_t(unit[unit.size() - 1 - i % unit.size()]);
  return n;
}

struct RepeatCase {
  const char *name;
  Bytes modulus;
  uint32_t period;  // what the screen reports; 0, passed
  friend void PrintTo(const RepeatCase &c, std::ostream *os) { *os << c.name; }
};

const std::string kWord("\x9b\x31\xc4\x07\xe2\x5d\x88\xf1", 8);

const RepeatCase kRepeats[] = {
    {"SixteenByteText", Repeated("replace this key", 256), 16},
    {"SixtyFourBitWord", Repeated(kWord, 256), 8},
    {"SixtyFourBitWordIn1024Bits", Repeated(kWord, 128), 8},
    // 17 does not divide 256: the top repetition is cut.
    {"SeventeenByteTextCut", Repeated("replace this key!", 256), 17},
    // A unit that begins with a zero byte: the number has 255 bytes.
    {"UnitWithALeadingZero", Repeated(std::string("\0abcdefg", 8), 256), 8},
    {"TwoHalves", Repeated(std::string(128, 'h') + "x", 258), 129},
    // A period longer than half the bytes is a coincidence, not a pattern:
    // a real key's first and last bytes agree one time in 256.
    {"FirstByteIsTheLast", Repeated(std::string(255, 'k') + "z", 257), 0},
    {"JustOverHalf", Repeated(std::string(128, 'h') + "xy", 256), 0},
    {"OneByte", {0x7D}, 0},
    {"TwoEqualBytes", {0x7D, 0x7D}, 1},
    // Every byte of the repetition compared, the least significant and its
    // lowest bit too; a top limb of 1 is a limb like any other.
    {"LowestBitBreaksIt",
     [] {
       Bytes n = Repeated(kWord, 256);
       n.back() ^= 1;
       return n;
     }(),
     0},
    {"TopLimbOfOne", {0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02}, 0},
};

class RepeatTest : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatTest, ReportsTheShortestPeriodUpToHalf) {
  EXPECT_EQ(Period(GetParam().modulus), GetParam().period);
  Limbs n(GetParam().modulus);
  EXPECT_EQ(RsaModulusRefused(n.data(), n.used) != 0,
            GetParam().period != 0 || Screen(GetParam().modulus) != 0);
}

INSTANTIATE_TEST_SUITE_P(Moduli, RepeatTest, testing::ValuesIn(kRepeats),
                         [](const auto &p) { return std::string(p.param.name); });

// A periodic placeholder need have no small factor: the repeat alone
// refuses it.
TEST(RsaModulusScreen, RepeatsAreRefusedWithoutASmallFactor) {
  // This text has no small prime factor, nor have the Fermat numbers F7 to
  // F10 whose product its repetition is multiplied by.
  const Bytes text = Repeated("REPLACE THIS KEY", 256);
  ASSERT_EQ(Screen(text), 0u);
  EXPECT_EQ(Period(text), 16u);
  Limbs n(text);
  EXPECT_TRUE(RsaModulusRefused(n.data(), n.used));
}

// Leading zero limbs and bytes of the record are no part of the number.
TEST(RsaModulusScreen, RepeatIgnoresLeadingZeros) {
  Bytes padded(40, 0);
  const Bytes word = Repeated(kWord, 32);
  padded.insert(padded.end(), word.begin(), word.end());
  EXPECT_EQ(Period(padded), 8u);
  EXPECT_EQ(RsaModulusRepeats(nullptr, 0), 0u);
  // Zero limbs counted in `used` are leading zeros too.
  std::vector<uint64_t> zero = {0};
  EXPECT_EQ(RsaModulusRepeats(reinterpret_cast<UINT64 *>(zero.data()), 1), 0u);
  std::vector<uint64_t> wordsThenZero = {0x9b31c407e25d88f1ull, 0x9b31c407e25d88f1ull, 0};
  EXPECT_EQ(RsaModulusRepeats(reinterpret_cast<UINT64 *>(wordsThenZero.data()), 3), 8u);
}

}  // namespace
