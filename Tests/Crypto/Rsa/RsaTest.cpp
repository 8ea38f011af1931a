// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RSA key record and the PKCS#1 v1.5 check, with keys and signatures
// made by OpenSSL: every valid form accepted, every malformed one refused
// with the status of the check that caught it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Crypto/Rsa/RsaPkcs1.h"
#include "Host/PeiFoundation.h"
#include "Host/RsaSigner.h"
#include "Tests/Support/FactoredModulus.h"
#include "Tests/Support/FailureWalk.h"
#include "Tests/Support/FaultInjection.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;
using host::Digest;
using host::Payload;
using host::RsaKey;

// Keys are expensive to make: one per size and exponent for the whole run.
const RsaKey &TestKey(int bits, unsigned long e) {
  // A std::map never moves its nodes, so a reference returned here stays valid while later calls
  // add other keys. The static lives until the program ends, so tests may hold a key by reference.
  static std::map<std::pair<int, unsigned long>, RsaKey> keys;
  auto it = keys.find({bits, e});
  // The lookup has to come first: emplace evaluates its arguments even when the key is present, so
  // calling it alone would generate a new RSA key each time and throw it away.
  if (it == keys.end()) it = keys.emplace(std::make_pair(bits, e), RsaKey::Generate(bits, e)).first;
  return it->second;
}

// A key record holding n and e.
struct KeyRecord {
  // Allocated by the member initializer, before the constructor body sets the components. The
  // record owns the key and its destructor frees it, so a KeyRecord is not to be copied: two
  // copies would free one key.
  RsaKeyContext *key = RsaKeyAlloc();
  KeyRecord(const Bytes &n, const Bytes &e) {
    // EXPECT, not ASSERT: the fatal assertions return from the enclosing function in a way that a
    // constructor does not allow.
    EXPECT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_N, n.data(), INT32(n.size())));
    // An empty e leaves the exponent component unset instead of storing zero. The test of a key
    // without an exponent is built this way.
    if (!e.empty()) {
      EXPECT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_E, e.data(), INT32(e.size())));
    }
  }
  explicit KeyRecord(const RsaKey &k) : KeyRecord(k.Modulus(), k.PublicExponent()) {}
  ~KeyRecord() { RsaKeyFree(key); }
};

// The message is hashed up to its terminating zero, which is not part of it, so it cannot carry a
// zero byte of its own.
Bytes DigestOf(Digest d, const char *message) {
  return host::OpenSslDigest(d, reinterpret_cast<const uint8_t *>(message), std::strlen(message));
}

class RsaTest : public testing::Test {
 protected:
  // gtest makes a new fixture for each test, so each starts with its own foundation. The fixture
  // outlives the locals of the test body, so a KeyRecord made there is freed while the foundation
  // still exists. The allocation failure tests hand this object to their injectors.
  host::PeiFoundation foundation;
};

// ---- The key record ----

TEST_F(RsaTest, SetComponentStoresReplacesAndRefuses) {
  RsaKeyContext *key = RsaKeyAlloc();
  ASSERT_NE(key, nullptr);
  // Both arrays are the same big-endian number, 1 * 256 + 2 = 258; the second has two leading zero
  // bytes. Storing it over the first must give the same value in one limb, so leading zeros do not
  // show in the record.
  const UINT8 e1[] = {0x01, 0x02}, e2[] = {0x00, 0x00, 0x01, 0x02};
  ASSERT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_E, e1, 2));
  EXPECT_EQ(BigNumGetLimb(key->e, 0), 258u);
  ASSERT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_E, e2, 4));
  EXPECT_EQ(BigNumGetLimb(key->e, 0), 258u);
  EXPECT_EQ(key->e->used, 1u);

  // Three refusals that come back as FALSE: a component number the record does not take, no record
  // at all, and a negative length, which would be huge if read as unsigned.
  EXPECT_FALSE(RsaKeySetComponent(key, 8, e1, 2));
  EXPECT_FALSE(RsaKeySetComponent(nullptr, RSA_COMPONENT_N, e1, 2));
  EXPECT_FALSE(RsaKeySetComponent(key, RSA_COMPONENT_N, e1, -1));

  // Setting the modulus again keeps only the second value; the first is wiped.
  const UINT8 n1[] = {0xAB, 0xCD, 0xEF}, n2[] = {0x11};
  ASSERT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_N, n1, 3));
  UINT64 *oldLimbs = key->n->limbs;
  ASSERT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_N, n2, 1));
  EXPECT_EQ(BigNumGetLimb(key->n, 0), 0x11u);
  EXPECT_EQ(oldLimbs[0], 0u);

  // Length 0 stores zero without reading the bytes.
  ASSERT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_D, nullptr, 0));
  // Zero is held as a number with no limbs in use, not as one limb of value 0.
  EXPECT_EQ(key->d->used, 0u);

  // The primes build their Montgomery contexts; an even one cannot have one.
  // (The lean build keeps the primes alone.)
  const UINT8 p[] = {0x00, 0xC5}, even[] = {0x10};
  // 0xC5 is 197, an odd prime behind a zero byte; 0x10 is 16. Montgomery reduction needs the
  // inverse of the modulus modulo a power of two, and only an odd modulus has one.
  ASSERT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_P, p, 2));
  EXPECT_EQ(BigNumGetLimb(key->p, 0), 0xC5u);
#if FIV_LEAN
  EXPECT_EQ(key->montP, nullptr);
  // With no context to build, nothing here depends on the prime being odd, so the even value is
  // stored and the call succeeds.
  EXPECT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_Q, even, 1));
  EXPECT_EQ(key->montQ, nullptr);
#else
  ASSERT_NE(key->montP, nullptr);
  EXPECT_EQ(BigNumGetLimb(key->montP->modulus, 0), 0xC5u);
  // Failing to build the context fails the whole call, and montQ stays null, so no half-made
  // context is left behind for RsaKeyFree.
  EXPECT_FALSE(RsaKeySetComponent(key, RSA_COMPONENT_Q, even, 1));
  EXPECT_EQ(key->montQ, nullptr);
#endif
  RsaKeyFree(key);
  // Freeing null is allowed. The allocation walk further down relies on it when RsaKeyAlloc itself
  // has failed.
  RsaKeyFree(nullptr);
}

TEST_F(RsaTest, ContextLayersReportTheirFailures) {
  EXPECT_CRYPT_STATUS(RsaKeyContextCreate(nullptr), CRYPT_E_INVALID_ARG);
  RsaKeyContext *none = nullptr;
  // Destroy takes the address of the caller's pointer. A pointer that holds null and a null
  // address are both reported as an invalid argument, unlike RsaKeyFree, which accepts null.
  EXPECT_CRYPT_STATUS(RsaKeyContextDestroy(&none, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(RsaKeyContextDestroy(nullptr, nullptr), CRYPT_E_INVALID_ARG);
  test_support::FaultInjector faults(foundation);
  // The fault hits one allocation: the first RsaKeyAlloc returns null, and the second, with the
  // injector still in scope, has to succeed.
  faults.FailNthAllocation(1);
  EXPECT_EQ(RsaKeyAlloc(), nullptr);
  RsaKeyContext *key = RsaKeyAlloc();
  ASSERT_NE(key, nullptr);
  const UINT8 n[] = {0x07};
  ASSERT_TRUE(RsaKeySetComponent(key, RSA_COMPONENT_N, n, 1));
  // Destroy also clears the caller's pointer, which the next line checks, so no RsaKeyFree may
  // follow here.
  ASSERT_CRYPT_STATUS(RsaKeyContextDestroy(&key, nullptr), CRYPT_SUCCESS);
  EXPECT_EQ(key, nullptr);
}

// ---- Valid signatures ----

struct ValidCase {
  int bits;
  unsigned long e;
  // gtest finds PrintTo through the argument's type and uses it in failure messages; without it
  // the case would be shown as raw bytes.
  friend void PrintTo(const ValidCase &c, std::ostream *os) {
    *os << c.bits << " bits, e = " << c.e;
  }
};

// RsaTest derives from testing::Test and has no parameter, so WithParamInterface adds it. The
// other parameterized fixtures below are put together in the same way.
class ValidSignatureTest : public RsaTest, public testing::WithParamInterface<ValidCase> {};

TEST_P(ValidSignatureTest, EveryDigestAndPayloadFormVerifies) {
  const RsaKey &k = TestKey(GetParam().bits, GetParam().e);
  KeyRecord record(k);
  // Four signatures for each key: two digests, each wrapped in its DigestInfo and bare. The digest
  // is computed anew in the inner loop, so the bit flipped at its end does not reach the next
  // round.
  for (Digest d : {Digest::kSha256, Digest::kSha1}) {
    for (Payload payload : {Payload::kDigestInfo, Payload::kBare}) {
      Bytes digest = DigestOf(d, "flash image");
      Bytes signature = k.SignDigest(d, digest, payload);
      EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(record.key, digest.data(), INT32(digest.size()),
                                                 signature.data(), UINT32(signature.size())),
                          CRYPT_SUCCESS);
      EXPECT_TRUE(RsaVerifyPkcs1Signature(record.key, digest.data(), INT32(digest.size()),
                                          signature.data(), UINT32(signature.size())));
      // The same signature against another digest fails on the digest.
      digest.back() ^= 1;
      // The recovered block is still well formed and its payload has the right length and prefix,
      // so the status must name the digest and not the padding.
      EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(record.key, digest.data(), INT32(digest.size()),
                                                 signature.data(), UINT32(signature.size())),
                          RSA_E_DIGEST_MISMATCH);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ValidSignatureTest,
                         testing::Values(ValidCase{1024, 3}, ValidCase{1024, 65537},
                                         ValidCase{2048, 3}, ValidCase{2048, 65537},
                                         ValidCase{3072, 3}, ValidCase{3072, 65537},
                                         ValidCase{4096, 3}, ValidCase{4096, 65537}),
                         [](const auto &p) {
                           // Test names may hold only letters, digits and underscores, so the text
                           // from PrintTo, with its spaces and equals sign, cannot serve. A case
                           // here is named 2048_e65537, for example.
                           return std::to_string(p.param.bits) + "_e" + std::to_string(p.param.e);
                         });

// ---- Crafted blocks, signed with the raw private operation ----

const Bytes kSha256Prefix = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
// As long as kSha256Prefix, 19 bytes, and different from it in three places: the second, the
// fifteenth and the last byte. The crafted cases below use this to build payloads that come close
// to the accepted form.
const Bytes kSha512Prefix = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                             0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

// 00 01 FF.. 00 payload, k bytes, with `ffCount` FF bytes (the rest of the
// block in front is left to the payload).
Bytes Block(size_t k, const Bytes &payload, Bytes start = {0x00, 0x01}) {
  Bytes block = start;
  // The new size is the index of the separator, and resize fills with FF only what lies behind
  // `start`. With k = 256 and a payload of 19 + 32 = 51 bytes the size is 204: two start bytes,
  // 202 FF bytes, the separator at index 204 and the payload from 205 to 255. The payload may have
  // at most k - 3 bytes; a longer one would cut into the start bytes, and one of k bytes or more
  // would wrap the unsigned size.
  block.resize(k - payload.size() - 1, 0xFF);
  block.push_back(0x00);
  block.insert(block.end(), payload.begin(), payload.end());
  return block;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct CraftedCase {
  const char *name;
  // A plain function pointer, which a lambda without captures converts to. The block is made while
  // the test runs, since k and the digest are known only then.
  Bytes (*make)(size_t k, const Bytes &digest);
  CRYPT_STATUS status;
  friend void PrintTo(const CraftedCase &c, std::ostream *os) { *os << c.name; }
};

const CraftedCase kCraftedCases[] = {
    {"DigestInfoAccepted",
     [](size_t k, const Bytes &d) {
       return Block(k, Concat({kSha256Prefix, d}));
     },
     CRYPT_SUCCESS},
    {"BareAccepted", [](size_t k, const Bytes &d) { return Block(k, d); }, CRYPT_SUCCESS},
    {"GarbageBeforeDigestInfo",
     [](size_t k, const Bytes &d) {
       // The first zero byte after the FF run is the separator, so these three bytes belong to the
       // payload, which has 54 bytes instead of 51. A check that looked for the last zero, or only
       // at the end of the block, would take it.
       return Block(k, Concat({Bytes{0x13, 0x37, 0x00}, kSha256Prefix, d}));
     },
     RSA_E_BAD_PADDING},
    {"GarbageBeforeBareDigest",
     [](size_t k, const Bytes &d) {
       // The block ends with the right digest, but the payload has 40 + 32 = 72 bytes. Comparing
       // only the last 32 bytes would accept it.
       return Block(k, Concat({Bytes(40, 0xAA), d}));
     },
     RSA_E_BAD_PADDING},
    {"OtherAlgorithmDigestInfo",
     [](size_t k, const Bytes &d) {
       // The payload has 19 + 64 = 83 bytes, the full size of the form this prefix belongs to,
       // with the expected digest in its first half.
       return Block(k, Concat({kSha512Prefix, d, Bytes(32, 0)}));
     },
     RSA_E_BAD_PADDING},
    {"Sha512PrefixEndingWithDigest",
     [](size_t k, const Bytes &d) {
       Bytes p = kSha512Prefix;
       // With its last byte set to 0x20 the prefix differs from kSha256Prefix in two bytes only.
       // The payload has the accepted length of 51 and ends with the digest, so nothing but
       // comparing the prefix itself can refuse it.
       p.back() = 0x20;
       return Block(k, Concat({p, d}));
     },
     RSA_E_BAD_PADDING},
    {"LongFormLengths",
     [](size_t k, const Bytes &d) {
       // The same fields with an 0x81 in front of three of the lengths, so 22 bytes instead of 19.
       // A lenient ASN.1 parser reads the same content; the check wants the exact bytes.
       Bytes p = {0x30, 0x81, 0x31, 0x30, 0x81, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48,
                  0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x81, 0x20};
       return Block(k, Concat({p, d}));
     },
     RSA_E_BAD_PADDING},
    {"DigestInfoWithoutNull",
     [](size_t k, const Bytes &d) {
       // Two bytes shorter than kSha256Prefix: 05 00 is left out and the two enclosing lengths are
       // lowered by 2, from 0x31 to 0x2F and from 0x0D to 0x0B. The encoding is consistent in
       // itself and is still refused.
       Bytes p = {0x30, 0x2F, 0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48,
                  0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x04, 0x20};
       return Block(k, Concat({p, d}));
     },
     RSA_E_BAD_PADDING},
    {"BytesAfterDigest",
     [](size_t k, const Bytes &d) {
       return Block(k, Concat({kSha256Prefix, d, Bytes{0x00}}));
     },
     RSA_E_BAD_PADDING},
    {"EmptyPayload", [](size_t k, const Bytes &) { return Block(k, {}); }, RSA_E_BAD_PADDING},
    {"SevenFfBytes",
     [](size_t k, const Bytes &d) {
       Bytes b = Block(k, d);
       Bytes head = {0x00, 0x01};
       // Seven FF bytes are one fewer than PKCS#1 asks for. With k = 256 the separator stands at
       // index 9, 214 filler bytes follow, and the digest ends the block as it would in the bare
       // form.
       head.insert(head.end(), 7, 0xFF);
       head.push_back(0x00);
       head.resize(k - d.size(), 0x55);  // anything may follow the early separator
       return Concat({head, d});
     },
     RSA_E_BAD_PADDING},
    {"EightFfBytesThenPayloadOfJunk",
     [](size_t k, const Bytes &d) {
       Bytes head = {0x00, 0x01};
       // Now the padding reaches the minimum of eight and is valid. What has to refuse the block
       // is the payload, 213 filler bytes and the digest, 245 bytes where 32 or 51 are accepted.
       head.insert(head.end(), 8, 0xFF);
       head.push_back(0x00);
       head.resize(k - d.size(), 0x55);
       return Concat({head, d});
     },
     RSA_E_BAD_PADDING},
    {"FeInPadding",
     [](size_t k, const Bytes &d) {
       Bytes b = Block(k, Concat({kSha256Prefix, d}));
       // With k = 256 the padding runs from index 2 to 203, so index 40 is well inside it. The FF
       // bytes in front of it are more than eight, so counting the minimum alone would not notice
       // the change.
       b[40] = 0xFE;
       return b;
     },
     RSA_E_BAD_PADDING},
    {"NoSeparator",
     [](size_t k, const Bytes &) {
       // There is no zero byte after the start, so the search for the separator has to stop at the
       // end of the block.
       return Concat({Bytes{0x00, 0x01}, Bytes(k - 2, 0xFF)});
     },
     RSA_E_BAD_PADDING},
    {"Start0002",
     [](size_t k, const Bytes &d) {
       return Block(k, Concat({kSha256Prefix, d}), {0x00, 0x02});
     },
     RSA_E_BAD_PADDING},
    {"Start0000",
     [](size_t k, const Bytes &d) {
       return Block(k, Concat({kSha256Prefix, d}), {0x00, 0x00});
     },
     RSA_E_BAD_PADDING},
    {"LoneO1Start",
     [](size_t k, const Bytes &d) {
       // 01 FF .. FF 00 DigestInfo digest, k bytes: a value above 2^(8k-8)
       // that lax parsers read as a block without its leading zero.
       Bytes b = {0x01};
       // For k = 256 this leaves the separator at index 204, where the accepted block has it; only
       // the first two bytes differ, 01 FF instead of 00 01. The value is still below the modulus,
       // whose top bit is set, so it can be signed.
       b.resize(k - kSha256Prefix.size() - d.size() - 1, 0xFF);
       b.push_back(0x00);
       return Concat({b, kSha256Prefix, d});
     },
     RSA_E_BAD_PADDING},
};

class CraftedBlockTest : public RsaTest, public testing::WithParamInterface<CraftedCase> {};

TEST_P(CraftedBlockTest, OnlyTheTwoStrictFormsVerify) {
  // The same blocks under both exponents: what comes out of the public operation is the same
  // block, so the status must not depend on e.
  for (unsigned long e : {3ul, 65537ul}) {
    const RsaKey &k = TestKey(2048, e);
    KeyRecord record(k);
    Bytes digest = DigestOf(Digest::kSha256, "crafted");
    Bytes block = GetParam().make(k.ModulusBytes(), digest);
    // Guards the table: a case whose block came out too short or too long would test something
    // other than what its name says.
    ASSERT_EQ(block.size(), k.ModulusBytes());
    // The raw operation adds no padding of its own, so the check recovers exactly the block the
    // case made.
    Bytes signature = k.RawPrivate(block);
    EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(record.key, digest.data(), 32, signature.data(),
                                               UINT32(signature.size())),
                        GetParam().status);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, CraftedBlockTest, testing::ValuesIn(kCraftedCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The MD5 DigestInfo form (RFC 8017, section 9.2, note 1) for a 16-byte
// digest: the check takes any of the three forms its digest length names.
TEST_F(RsaTest, Md5DigestInfoFormVerifiesAnd16ByteBareDigestToo) {
  const Bytes kMd5Prefix = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                            0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  const RsaKey &k = TestKey(2048, 65537);
  KeyRecord record(k);
  const Bytes digest(16, 0x5D);
  for (const Bytes &payload : {Concat({kMd5Prefix, digest}), digest}) {
    Bytes signature = k.RawPrivate(Block(k.ModulusBytes(), payload));
    EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(record.key, digest.data(), 16, signature.data(),
                                               UINT32(signature.size())),
                        CRYPT_SUCCESS);
  }
  // Each of the 18 prefix bytes is changed in its lowest bit in turn. The payload length stays at
  // 34, so a byte left out of the comparison would show up as an accepted signature.
  for (size_t at = 0; at < kMd5Prefix.size(); ++at) {
    Bytes changed = kMd5Prefix;
    changed[at] ^= 0x01;
    Bytes signature = k.RawPrivate(Block(k.ModulusBytes(), Concat({changed, digest})));
    EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(record.key, digest.data(), 16, signature.data(),
                                               UINT32(signature.size())),
                        RSA_E_BAD_PADDING)
        << "prefix byte " << at;
  }
}

// ---- The type-1 block's bounds, on moduli small enough to reach them ----

// A modulus of exactly `bytes` bytes, the product of two primes of 4 * bytes
// bits with their top two bits set (no small factor, so the screen passes
// it). Signatures of any block below it come from SignUnderFactoredModulus.
std::vector<test_support::BigInteger> SmallModulusPrimes(size_t bytes) {
  std::vector<test_support::BigInteger> primes;
  for (size_t i = 0; i < 2; ++i) {
    test_support::BigInteger start;
    // Three times 2^(4 * bytes - 2) is the smallest number of 4 * bytes bits with its top two bits
    // set. The product of two such numbers is at least 9/16 of 2^(8 * bytes), so it fills exactly
    // `bytes` bytes: for 10 bytes, 40-bit primes and an 80-bit modulus.
    mpz_ui_pow_ui(start.get(), 2, 4 * bytes - 2);
    mpz_mul_ui(start.get(), start.get(), 3);
    // The second search starts 7919 higher so that it ends at a different prime; the square of one
    // prime would not work as an RSA modulus.
    mpz_add_ui(start.get(), start.get(), 1000 + 7919 * i);
    // 65537 is the exponent the test signs with. A private exponent exists only when it shares no
    // factor with either prime less one.
    primes.push_back(test_support::PrimeAbove(start, 65537));
  }
  return primes;
}

struct SmallBlockCase {
  const char *name;
  friend void PrintTo(const SmallBlockCase &c, std::ostream *os) { *os << c.name; }
  size_t k;
  Bytes block;  // k bytes
  CRYPT_STATUS status;
  // Last and with a default, so that refused cases, and the accepted one with an empty payload,
  // can leave it out of their initializers.
  Bytes payload = {};  // on success
};

// Joins `before`, `ffs` bytes of FF and `after`. The count is the argument, not fixed at eight,
// and the three lengths must add up to the k of the case.
Bytes Bytes8Ff(std::initializer_list<uint8_t> before, size_t ffs,
               std::initializer_list<uint8_t> after) {
  Bytes b(before);
  b.insert(b.end(), ffs, 0xFF);
  b.insert(b.end(), after);
  return b;
}

// The smallest block is 2 + 8 + 1 = 11 bytes: start, eight FF and separator, with nothing behind
// them. The cases stand on both sides of that bound. FirstPaddingByteNotFf and FeAmongThePadding
// hold eight FF bytes in all, but not in one run from the third byte on, so counting them anywhere
// in the block would not do.
const SmallBlockCase kSmallBlockCases[] = {
    {"EightFfAndEmptyPayloadFillEleven", 11, Bytes8Ff({0x00, 0x01}, 8, {0x00}), CRYPT_SUCCESS},
    {"SevenFfAreTooFew", 11, Bytes8Ff({0x00, 0x01}, 7, {0x00, 0xAB}), RSA_E_BAD_PADDING},
    {"TenBytesHoldNoBlock", 10, Bytes8Ff({0x00, 0x01}, 7, {0x00}), RSA_E_BAD_PADDING},
    {"EightFfAndOnePayloadByte",
     12,
     Bytes8Ff({0x00, 0x01}, 8, {0x00, 0xCD}),
     CRYPT_SUCCESS,
     {0xCD}},
    {"NineFfAndOnePayloadByte", 13, Bytes8Ff({0x00, 0x01}, 9, {0x00, 0xCE}), CRYPT_SUCCESS, {0xCE}},
    {"FirstPaddingByteNotFf", 12, Bytes8Ff({0x00, 0x01, 0x55}, 8, {0x00}), RSA_E_BAD_PADDING},
    {"FeAmongThePadding", 12, Bytes8Ff({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 4, {0x00}),
     RSA_E_BAD_PADDING},
    {"BlockType0", 12, Bytes8Ff({0x00, 0x00}, 8, {0x00, 0xEF}), RSA_E_BAD_PADDING},
    {"NoSeparator", 12, Bytes8Ff({0x00, 0x01}, 10, {}), RSA_E_BAD_PADDING},
};

class SmallBlockTest : public RsaTest, public testing::WithParamInterface<SmallBlockCase> {};

// The block as RsaPublicDecrypt finds it, into an output of exactly k bytes
// (AddressSanitizer sees any access past it).
TEST_P(SmallBlockTest, PublicDecryptKeepsTheRuleAtItsBounds) {
  const SmallBlockCase &c = GetParam();
  ASSERT_EQ(c.block.size(), c.k);
  std::vector<test_support::BigInteger> primes = SmallModulusPrimes(c.k);
  KeyRecord record(test_support::ModulusOf(primes), {0x01, 0x00, 0x01});
  ASSERT_EQ(test_support::ModulusOf(primes).size(), c.k);
  Bytes signature = test_support::SignUnderFactoredModulus(primes, 65537, c.block);
  std::vector<UINT8> output(c.k);
  // A length no success can report, so a call that returned success without setting it would fail
  // the size comparison below.
  INT32 payloadLength = -1;
  EXPECT_CRYPT_STATUS(
      RsaPublicDecrypt(record.key, signature.data(), output.data(), &payloadLength, nullptr),
      c.status);
  if (c.status == CRYPT_SUCCESS) {
    // Fatal on purpose: the next line builds an iterator from payloadLength, and a wrong length
    // would take it outside the output.
    ASSERT_EQ(size_t(payloadLength), c.payload.size());
    EXPECT_EQ(Bytes(output.begin(), output.begin() + payloadLength), c.payload);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, SmallBlockTest, testing::ValuesIn(kSmallBlockCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Signature values, lengths and keys ----

TEST_F(RsaTest, SignatureValuesOutsideTheRangeOrTrivial) {
  const RsaKey &k = TestKey(2048, 65537);
  KeyRecord record(k);
  Bytes n = k.Modulus(), digest = DigestOf(Digest::kSha256, "x");
  auto check = [&](const Bytes &signature) {
    return RsaCheckPkcs1Signature(record.key, digest.data(), 32, signature.data(),
                                  UINT32(signature.size()));
  };
  Bytes zero(n.size(), 0), one(n.size(), 0), minusOne = n, plusOne = n, max(n.size(), 0xFF);
  one.back() = 1;
  // An odd number's last byte is at least 1, so the subtraction needs no borrow.
  minusOne.back() -= 1;                        // n is odd
  for (size_t i = plusOne.size(); i-- > 0;) {  // n + 1: n's last byte may be 0xFF
    if (++plusOne[i] != 0) break;
  }
  // These three are in range and are their own results: 0 and 1 to any power, and n - 1 because e
  // is odd and (-1)^e is -1. As blocks they start with 00 00, 00 00 and a byte of at least 0x80,
  // so none has the form 00 01 FF.
  EXPECT_CRYPT_STATUS(check(zero), RSA_E_BAD_PADDING);
  EXPECT_CRYPT_STATUS(check(one), RSA_E_BAD_PADDING);
  EXPECT_CRYPT_STATUS(check(minusOne), RSA_E_BAD_PADDING);
  // The range ends at n - 1. Reduced modulo n, the first two would be 0 and 1 again, and the
  // status shows that they are refused for their size and not reduced first.
  EXPECT_CRYPT_STATUS(check(n), RSA_E_SIGNATURE_OUT_OF_RANGE);
  EXPECT_CRYPT_STATUS(check(plusOne), RSA_E_SIGNATURE_OUT_OF_RANGE);
  EXPECT_CRYPT_STATUS(check(max), RSA_E_SIGNATURE_OUT_OF_RANGE);
}

TEST_F(RsaTest, SignatureLengthsAreHonoured) {
  const RsaKey &k = TestKey(2048, 65537);
  KeyRecord record(k);
  Bytes digest = DigestOf(Digest::kSha256, "length");
  Bytes signature = k.SignDigest(Digest::kSha256, digest, Payload::kDigestInfo);
  // Shorter than the modulus: refused without reading past its end (the
  // copy is exactly that long, so AddressSanitizer would see a read).
  std::vector<UINT8> shorter(signature.begin(), signature.end() - 1);
  EXPECT_CRYPT_STATUS(
      RsaCheckPkcs1Signature(record.key, digest.data(), 32, shorter.data(), UINT32(shorter.size())),
      CRYPT_E_INVALID_ARG);
  // Longer: its first k bytes are the signature.
  Bytes longer = Concat({signature, Bytes(100, 0x42)});
  // 356 bytes for a 256-byte modulus: the length given is a lower bound, and the 100 bytes behind
  // the signature have no influence.
  EXPECT_CRYPT_STATUS(
      RsaCheckPkcs1Signature(record.key, digest.data(), 32, longer.data(), UINT32(longer.size())),
      CRYPT_SUCCESS);
  // Lengths other than the 16, 20 and 32 bytes that the accepted cases use. The parameter is
  // signed, so -1 is a possible input too.
  for (INT32 badLength : {0, 19, 48, 64, -1}) {
    EXPECT_FALSE(
        RsaVerifyPkcs1Signature(record.key, digest.data(), badLength, signature.data(), 256));
  }
  EXPECT_FALSE(RsaVerifyPkcs1Signature(nullptr, digest.data(), 32, signature.data(), 256));
  EXPECT_FALSE(RsaVerifyPkcs1Signature(record.key, nullptr, 32, signature.data(), 256));
  EXPECT_FALSE(RsaVerifyPkcs1Signature(record.key, digest.data(), 32, nullptr, 256));
}

TEST_F(RsaTest, KeysWithoutExponentOrTooLongAreRefused) {
  const RsaKey &k = TestKey(2048, 65537);
  Bytes signature(256, 0x01);
  Bytes digest(32, 0);
  KeyRecord noExponent(k.Modulus(), {});
  EXPECT_CRYPT_STATUS(
      RsaCheckPkcs1Signature(noExponent.key, digest.data(), 32, signature.data(), 256),
      RSA_E_NO_PUBLIC_EXPONENT);
  // One byte more than the 512 of a 4096-bit modulus, the largest size in the valid cases. The
  // number is also divisible by 3, as 0xC3 is 195 = 3 * 65, so the status expected below shows
  // that the length is judged before the screen for small factors.
  Bytes big(513, 0xC3);
  KeyRecord tooLong(big, {0x03});
  Bytes bigSignature(513, 0x01);
  EXPECT_CRYPT_STATUS(
      RsaCheckPkcs1Signature(tooLong.key, digest.data(), 32, bigSignature.data(), 513),
      RSA_E_MODULUS_TOO_LARGE);
  UINT8 block[600];
  INT32 length = 0;
  EXPECT_CRYPT_STATUS(RsaPublicDecrypt(nullptr, signature.data(), block, &length, nullptr),
                      RSA_E_NO_CONTEXT);
  EXPECT_CRYPT_STATUS(RsaPublicDecrypt(tooLong.key, signature.data(), nullptr, &length, nullptr),
                      CRYPT_E_INVALID_ARG);
  // A record whose modulus was never set is an invalid argument, which is kept apart from a
  // modulus that was set to zero, tried below.
  RsaKeyContext *empty = RsaKeyAlloc();
  EXPECT_CRYPT_STATUS(RsaPublicDecrypt(empty, signature.data(), block, &length, nullptr),
                      CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(RsaModulusSize(empty, &length), CRYPT_E_INVALID_ARG);
  RsaKeyFree(empty);
  // A zero modulus is refused as such, not as a signature out of range.
  KeyRecord zeroModulus(Bytes{0x00}, {0x03});
  EXPECT_CRYPT_STATUS(RsaPublicDecrypt(zeroModulus.key, signature.data(), block, &length, nullptr),
                      CRYPT_E_BAD_MODULUS);
  EXPECT_FALSE(RsaVerifyPkcs1Signature(zeroModulus.key, digest.data(), 32, signature.data(), 256));
}

// Placeholder moduli are products of public primes: an erased key file's
// 2^(8k) - 1, and the repeated byte 0xA5, which is 0xA5 (2^(8k) - 1) / 255.
// Signatures made with those factors are real forgeries (OpenSSL, which
// takes any odd modulus, verifies them) and are refused here as a bad
// modulus, before any exponentiation.
TEST_F(RsaTest, PlaceholderModuliWithPublicFactorsAreRefused) {
  for (size_t bytes : {size_t{256}, size_t{128}}) {
    std::vector<test_support::BigInteger> erased = test_support::ErasedModulusPrimes(bytes);
    std::vector<test_support::BigInteger> pattern;  // 3 * 5 * 11 in place of 3 * 5 * 17
    for (const test_support::BigInteger &p : erased) {
      // 0xFF is 255 = 3 * 5 * 17 and 0xA5 is 165 = 3 * 5 * 11. Taking 17 out and putting 11 in
      // multiplies the number by 11/17, which turns every FF byte into A5 with no carry between
      // bytes.
      if (mpz_cmp_ui(p.get(), 17) != 0) pattern.push_back(p);
    }
    pattern.emplace_back("11");
    for (const auto *primes : {&erased, &pattern}) {
      const Bytes n = test_support::ModulusOf(*primes), e = {0x01, 0x00, 0x01};
      SCOPED_TRACE(testing::Message() << bytes << " bytes of 0x" << std::hex << int(n[0]));
      // Confirms the factor list by its product: the primes must multiply to the repeated byte
      // exactly, or the signatures below would belong to another key.
      ASSERT_EQ(n, Bytes(bytes, primes == &erased ? 0xFF : 0xA5));
      Bytes digest = DigestOf(Digest::kSha256, "forged");
      Bytes signature = test_support::SignUnderFactoredModulus(
          *primes, 65537, test_support::Type1Block(bytes, Digest::kSha256, digest));
      // OpenSSL's acceptance shows that the signature is arithmetically right for this modulus, so
      // the refusal that follows can only come from the modulus.
      EXPECT_TRUE(RsaKey::FromPublic(n, e).VerifyDigest(Digest::kSha256, digest, signature));
      KeyRecord record(n, e);
      EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(record.key, digest.data(), 32, signature.data(),
                                                 UINT32(signature.size())),
                          CRYPT_E_BAD_MODULUS);
    }
  }
}

TEST_F(RsaTest, AllocationFailuresNeverVerify) {
  const RsaKey &k = TestKey(2048, 65537);
  Bytes digest = DigestOf(Digest::kSha256, "walk");
  Bytes signature = k.SignDigest(Digest::kSha256, digest, Payload::kDigestInfo);
  test_support::WalkFailures<BOOLEAN>(
      foundation, TRUE,
      [&](test_support::Injector &injector) {
        // Armed before the key is allocated, so failures while the key is built are walked through
        // as well as those inside the check.
        injector.Arm();
        RsaKeyContext *key = RsaKeyAlloc();
        Bytes n = k.Modulus(), e = k.PublicExponent();
        // The chain stops at the first step that fails, so a key with a part missing is never used
        // to verify. KeyRecord would not do here: its EXPECT_TRUE would fail the test on the very
        // failures being injected.
        BOOLEAN ok = key != nullptr &&
                     RsaKeySetComponent(key, RSA_COMPONENT_N, n.data(), INT32(n.size())) &&
                     RsaKeySetComponent(key, RSA_COMPONENT_E, e.data(), INT32(e.size())) &&
                     RsaVerifyPkcs1Signature(key, digest.data(), 32, signature.data(),
                                             UINT32(signature.size()));
        // Reached on every path, with a complete key, a partly filled one or null.
        RsaKeyFree(key);
        return ok;
      },
      [](BOOLEAN verified) { EXPECT_FALSE(verified); });
}

// With the key in place, every allocation the check makes that fails is
// reported as such.
TEST_F(RsaTest, CheckReportsEachAllocationFailure) {
  const RsaKey &k = TestKey(2048, 65537);
  KeyRecord record(k);
  Bytes digest = DigestOf(Digest::kSha256, "walk");
  Bytes signature = k.SignDigest(Digest::kSha256, digest, Payload::kDigestInfo);
  test_support::WalkFailures<CRYPT_STATUS>(
      foundation, CRYPT_SUCCESS,
      [&](test_support::Injector &injector) {
        // Armed only after the record and the signature exist, so the failures fall inside the
        // check. Each must come back as out of memory; a padding or digest status would blame the
        // signature for a lack of memory.
        injector.Arm();
        return RsaCheckPkcs1Signature(record.key, digest.data(), 32, signature.data(),
                                      UINT32(signature.size()));
      },
      [](CRYPT_STATUS status) { EXPECT_CRYPT_STATUS(status, CRYPT_E_OUT_OF_MEMORY); });
}

}  // namespace
