// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-1 and SHA-256 against OpenSSL's EVP digests on random messages fed in
// random pieces, and on one long message.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <random>
#include <vector>

#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"

namespace {

std::vector<UINT8> OpenSslDigest(const EVP_MD *md, const std::vector<UINT8> &message) {
  std::vector<UINT8> out(EVP_MD_get_size(md));
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr), 1);
  return out;
}

struct Engine {
  const char *name;
  const EVP_MD *(*md)();
  UINTN (*size)();
  BOOLEAN (*init)(VOID *);
  BOOLEAN (*update)(VOID *, CONST VOID *, UINTN);
  BOOLEAN (*final)(VOID *, UINT8 *);
  size_t digestSize;
  friend void PrintTo(const Engine &e, std::ostream *os) { *os << e.name; }
};

const Engine kEngines[] = {
    {"Sha1", EVP_sha1, Sha1CtxSize, Sha1CtxInit, Sha1CtxUpdate, Sha1CtxFinal, 20},
    {"Sha256", EVP_sha256, Sha256CtxSize, Sha256CtxInit, Sha256CtxUpdate, Sha256CtxFinal, 32},
};

std::vector<UINT8> OurDigest(const Engine &e, const std::vector<UINT8> &message,
                             std::mt19937 &rng) {
  std::vector<UINT8> context(e.size());
  EXPECT_TRUE(e.init(context.data()));
  size_t at = 0;
  while (at < message.size()) {
    // Piece sizes biased towards the block edges.
    static const size_t kSizes[] = {1, 2, 7, 55, 56, 63, 64, 65, 127, 128, 129, 1000};
    size_t take = (rng() & 1) ? kSizes[rng() % std::size(kSizes)] : rng() % 300;
    take = std::min(take, message.size() - at);
    EXPECT_TRUE(e.update(context.data(), message.data() + at, take));
    at += take;
  }
  std::vector<UINT8> out(e.digestSize);
  EXPECT_TRUE(e.final(context.data(), out.data()));
  return out;
}

class ShaDifferentialTest : public testing::TestWithParam<Engine> {};

TEST_P(ShaDifferentialTest, RandomMessagesInRandomPieces) {
  const Engine &e = GetParam();
  std::mt19937 rng(20261223);
  for (int round = 0; round < 1500; ++round) {
    size_t length = round < 300 ? size_t(round) : rng() % 5000;
    std::vector<UINT8> message(length);
    for (UINT8 &b : message) b = UINT8(rng());
    ASSERT_EQ(OurDigest(e, message, rng), OpenSslDigest(e.md(), message)) << "length " << length;
  }
}

// Two updates split at every offset of the first three blocks and around
// every later block boundary, and one update of every length up to 17
// blocks (the multi-block run of whole blocks compressed in place).
TEST_P(ShaDifferentialTest, SplitsAtEveryBlockBoundaryAndEveryRunLength) {
  const Engine &e = GetParam();
  std::mt19937 rng(99);
  std::vector<UINT8> message(20 * 64 + 17);
  for (UINT8 &b : message) b = UINT8(rng());
  const std::vector<UINT8> expected = OpenSslDigest(e.md(), message);
  std::vector<UINT8> context(e.size()), out(e.digestSize);
  for (size_t split = 0; split <= message.size(); ++split) {
    size_t inBlock = split % 64;
    if (split > 3 * 64 && inBlock != 0 && inBlock != 1 && inBlock != 63) continue;
    ASSERT_TRUE(e.init(context.data()));
    ASSERT_TRUE(e.update(context.data(), message.data(), split));
    ASSERT_TRUE(e.update(context.data(), message.data() + split, message.size() - split));
    ASSERT_TRUE(e.final(context.data(), out.data()));
    ASSERT_EQ(out, expected) << "split at " << split;
  }
  for (size_t length = 0; length <= 17 * 64 + 1; ++length) {
    std::vector<UINT8> prefix(message.begin(), message.begin() + std::ptrdiff_t(length));
    ASSERT_TRUE(e.init(context.data()));
    ASSERT_TRUE(e.update(context.data(), message.data(), length));
    ASSERT_TRUE(e.final(context.data(), out.data()));
    ASSERT_EQ(out, OpenSslDigest(e.md(), prefix)) << "length " << length;
  }
}

TEST_P(ShaDifferentialTest, SeventeenMebibyteMessage) {
  const Engine &e = GetParam();
  std::vector<UINT8> message((17u << 20) + 13);
  std::mt19937 rng(7);
  for (UINT8 &b : message) b = UINT8(rng());
  std::vector<UINT8> context(e.size());
  ASSERT_TRUE(e.init(context.data()));
  ASSERT_TRUE(e.update(context.data(), message.data(), message.size()));
  std::vector<UINT8> out(e.digestSize);
  ASSERT_TRUE(e.final(context.data(), out.data()));
  EXPECT_EQ(out, OpenSslDigest(e.md(), message));
}

// One update of more than 2^31 bytes, which the engines refuse in one call:
// the wrapper feeds it in 1 GiB pieces. The message is a mapping of zero
// pages, so it costs no memory. Only where UINTN reaches that far.
TEST_P(ShaDifferentialTest, UpdateBeyondTwoGibibytesIsFedInPieces) {
  if (sizeof(UINTN) < 8) GTEST_SKIP() << "UINTN cannot hold the length";
  const Engine &e = GetParam();
  const size_t length = (size_t{1} << 31) + 64 + 3;
  void *mapping =
      mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const auto *zeros = static_cast<const UINT8 *>(mapping);
  std::vector<UINT8> context(e.size());
  ASSERT_TRUE(e.init(context.data()));
  ASSERT_TRUE(e.update(context.data(), zeros, length));
  std::vector<UINT8> ours(e.digestSize), theirs(e.digestSize);
  ASSERT_TRUE(e.final(context.data(), ours.data()));
  unsigned int written = 0;
  ASSERT_EQ(EVP_Digest(zeros, length, theirs.data(), &written, e.md(), nullptr), 1);
  EXPECT_EQ(ours, theirs);
  munmap(mapping, length);
}

INSTANTIATE_TEST_SUITE_P(Engines, ShaDifferentialTest, testing::ValuesIn(kEngines),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
