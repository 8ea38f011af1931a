// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

// Checks the SHA-1 and SHA-256 code against fixed digests, then pins down its argument checks, its
// padding and what it leaves in a context after finishing. Digests are turned into lowercase hex,
// two digits per byte with the high nibble first, so that they compare directly with the text in
// the answer table. The boolean wrappers and the status-returning engine calls work on the same
// context types, and each run goes start, update, finish. The table and piece runs use the
// wrappers; the padding and truncation tests call the engine directly.
std::string Hex(const UINT8 *bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

// The FIPS 180-4 example messages (and the empty one) with both digests.
struct KnownAnswer {
  const char *name;
  std::string message;
  const char *sha1;
  const char *sha256;
  // GoogleTest finds this function when it prints a parameter, so a failure shows the short name
  // instead of a message that can be a million characters long.
  friend void PrintTo(const KnownAnswer &k, std::ostream *os) { *os << k.name; }
};

// Later tests take the empty message as entry 0 and "abc" as entry 1, so new entries belong at the
// end. The TwoBlock message has 56 bytes: with the 0x80 byte and the 8-byte length it needs 65,
// one more than a block holds.
const KnownAnswer kKnownAnswers[] = {
    {"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlock", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Feeds the message through the wrappers in pieces of the given sizes,
// repeating the last size until the message is used up.
template <typename Context, BOOLEAN (*init)(VOID *), BOOLEAN (*update)(VOID *, CONST VOID *, UINTN),
          BOOLEAN (*final)(VOID *, UINT8 *), size_t digestSize>
std::string DigestInPieces(const std::string &message, const std::vector<size_t> &pieces) {
  // The context type, the three functions and digestSize must belong to the same hash, because the
  // final call writes into an array of digestSize bytes. An empty message never enters the loop,
  // so it goes from init straight to final.
  Context context;
  EXPECT_TRUE(init(&context));
  size_t at = 0, piece = 0;
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(message.data());
  while (at < message.size()) {
    // An empty list means one piece with the whole message, and testing for it first keeps
    // pieces.size() - 1 from wrapping around. For {55, 1, 200} and a 56-byte message the pieces
    // are 55 and 1; a longer one continues with 200 at a time, the last piece cut to what remains.
    size_t take =
        std::min(pieces.empty() ? message.size() : pieces[std::min(piece, pieces.size() - 1)],
                 message.size() - at);
    EXPECT_TRUE(update(&context, bytes + at, take));
    at += take;
    ++piece;
  }
  UINT8 digest[digestSize];
  EXPECT_TRUE(final(&context, digest));
  return Hex(digest, digestSize);
}

// The sizes straddle the 64-byte block: one byte short, exact, one byte over, and a partial block
// filled up exactly by the next piece, as 1 + 63 does.
const std::vector<std::vector<size_t>> kSplits = {{},          {1},          {63},     {64},
                                                  {1, 63, 64}, {55, 1, 200}, {65, 127}};

class KnownAnswerTest : public testing::TestWithParam<KnownAnswer> {};

TEST_P(KnownAnswerTest, BothDigestsMatchTheStandardWholeAndSplit) {
  const KnownAnswer &k = GetParam();
  for (const auto &split : kSplits) {
    // The extra parentheses keep the macro from splitting its arguments at the commas of the
    // template list.
    EXPECT_EQ((DigestInPieces<Sha1Context, Sha1CtxInit, Sha1CtxUpdate, Sha1CtxFinal, 20>(k.message,
                                                                                         split)),
              k.sha1);
    EXPECT_EQ((DigestInPieces<Sha256Context, Sha256CtxInit, Sha256CtxUpdate, Sha256CtxFinal, 32>(
                  k.message, split)),
              k.sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(Fips180, KnownAnswerTest, testing::ValuesIn(kKnownAnswers),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(ShaEngine, EmptyUpdateWithValidPointerChangesNothing) {
  Sha256Context context;
  ASSERT_CRYPT_STATUS(Sha256Start(&context), CRYPT_SUCCESS);
  UINT8 byte = 0;
  EXPECT_CRYPT_STATUS(Sha256Process(&context, &byte, 0), CRYPT_SUCCESS);
  UINT8 digest[32];
  ASSERT_CRYPT_STATUS(Sha256Finish(&context, digest), CRYPT_SUCCESS);
  EXPECT_EQ(Hex(digest, 32), kKnownAnswers[0].sha256);
}

// 55 bytes leave room for the length in the same block: Finish compresses
// once and its last block still holds the message. 56 bytes need a second,
// all-zero block in front of the length.
TEST(ShaEngine, FinishingNeedsASecondBlockFrom56Bytes) {
  for (size_t length : {55u, 56u}) {
    std::vector<UINT8> message(length, 0x61);
    Sha1Context context;
    Sha1Start(&context);
    Sha1Process(&context, message.data(), message.size());
    UINT8 digest[20];
    ASSERT_CRYPT_STATUS(Sha1Finish(&context, digest), CRYPT_SUCCESS);
    // The fill byte 0x61 is not zero, so a zero at offset 0 shows that the message block was
    // replaced. With 55 bytes the 0x80 marker lands at offset 55; with 56 it falls in the first
    // block, and offset 55 of the second is zero.
    bool secondBlock = context.Buffer[0] == 0 && context.Buffer[55] == 0;
    EXPECT_EQ(secondBlock, length == 56) << length;
    EXPECT_EQ(context.Buffer[55], length == 55 ? 0x80 : 0x00);
  }
}

TEST(ShaEngine, ArgumentRules) {
  Sha1Context c1;
  Sha256Context c256;
  UINT8 byte = 0, digest[32];
  EXPECT_CRYPT_STATUS(Sha1Start(nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(Sha256Start(nullptr), CRYPT_E_INVALID_ARG);
  Sha1Start(&c1);
  Sha256Start(&c256);
  // A null data pointer is refused even for length 0, unlike an empty update with a valid pointer.
  for (UINTN length : {UINTN{0}, UINTN{1}, UINTN{64}}) {
    EXPECT_CRYPT_STATUS(Sha1Process(&c1, nullptr, length), CRYPT_E_INVALID_ARG);
    EXPECT_CRYPT_STATUS(Sha256Process(&c256, nullptr, length), CRYPT_E_INVALID_ARG);
    EXPECT_FALSE(Sha1CtxUpdate(&c1, nullptr, length));
    EXPECT_FALSE(Sha256CtxUpdate(&c256, nullptr, length));
    EXPECT_FALSE(Sha1CtxUpdate(nullptr, &byte, length));
  }
  EXPECT_CRYPT_STATUS(Sha1Process(nullptr, &byte, 1), CRYPT_E_INVALID_ARG);
  // One engine update takes fewer than 2^31 bytes; the length is refused
  // before any byte is read.
  EXPECT_CRYPT_STATUS(Sha1Process(&c1, &byte, UINTN{0x80000000u}), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(Sha256Process(&c256, &byte, UINTN{0x80000000u}), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(Sha1Finish(&c1, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(Sha1Finish(nullptr, digest), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(Sha256Finish(nullptr, digest), CRYPT_E_INVALID_ARG);
  EXPECT_FALSE(Sha1CtxInit(nullptr));
  EXPECT_FALSE(Sha256CtxInit(nullptr));
  EXPECT_FALSE(Sha1CtxFinal(nullptr, digest));
  EXPECT_FALSE(Sha256CtxFinal(nullptr, digest));
  EXPECT_EQ(Sha1CtxSize(), sizeof(Sha1Context));
  EXPECT_EQ(Sha256CtxSize(), sizeof(Sha256Context));
}

TEST(ShaState, Sha1FinalLeavesDigestAndBitCount) {
  Sha1Context context;
  Sha1CtxInit(&context);
  Sha1CtxUpdate(&context, "abc", 3);
  UINT8 digest[20];
  ASSERT_TRUE(Sha1CtxFinal(&context, digest));
  // The state words still hold the digest as numbers, here its first and last four bytes.
  // ByteCount ends as the message length in bits, 3 * 8 = 24.
  EXPECT_EQ(context.State[0], 0xa9993e36u);
  EXPECT_EQ(context.State[4], 0x9cd0d89du);
  EXPECT_EQ(context.ByteCount, 24u);
}

TEST(ShaState, Sha256FinalClearsTheWholeContext) {
  Sha256Context context;
  Sha256CtxInit(&context);
  Sha256CtxUpdate(&context, "abc", 3);
  UINT8 digest[32];
  ASSERT_TRUE(Sha256CtxFinal(&context, digest));
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(&context);
  // The check runs over the raw bytes of the object, so it also covers the buffer and any padding
  // between fields.
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof context, [](UINT8 b) { return b == 0; }));
}

TEST(ShaState, WrapperFinalWithNullOutputLeavesContextUntouched) {
  Sha256Context context;
  Sha256CtxInit(&context);
  Sha256CtxUpdate(&context, "abc", 3);
  Sha256Context before;
  std::memcpy(&before, &context, sizeof context);
  // The wrapper refuses the null output before it changes the context, which the byte-for-byte
  // copy proves.
  EXPECT_FALSE(Sha256CtxFinal(&context, nullptr));
  EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
  // The engine clears it on the same path.
  EXPECT_CRYPT_STATUS(Sha256FinishWithLength(&context, nullptr, 32), CRYPT_E_INVALID_ARG);
  EXPECT_EQ(context.State[0], 0u);
}

struct TruncationCase {
  INT32 length;
  CRYPT_STATUS status;
  // Only whole 4-byte words are written: length 30 gives 7 words, so 28 bytes, and length 3 gives
  // none yet still succeeds.
  int bytesWritten;
};

class Sha256TruncationTest : public testing::TestWithParam<TruncationCase> {};

TEST_P(Sha256TruncationTest, WritesWholeWordsOnlyAndRefusesOutOfRangeLengths) {
  const TruncationCase &c = GetParam();
  Sha256Context context;
  Sha256Start(&context);
  Sha256Process(&context, "abc", 3);
  // The array is longer than the 32-byte digest and prefilled, so a write past the expected count
  // shows up as a changed 0xEE.
  UINT8 out[40];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_CRYPT_STATUS(Sha256FinishWithLength(&context, out, c.length), c.status);
  const std::string full = kKnownAnswers[1].sha256;
  EXPECT_EQ(Hex(out, size_t(c.bytesWritten)), full.substr(0, size_t(2 * c.bytesWritten)));
  for (size_t i = size_t(c.bytesWritten); i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << i;
  // The context is cleared after refused lengths as well as after successful ones. The OR is zero
  // only if each of its parts is.
  EXPECT_EQ(context.State[0] | context.State[7] | UINT32(context.ByteCount), 0u);
}

constexpr TruncationCase kTruncations[] = {
    {32, CRYPT_SUCCESS, 32},      {20, CRYPT_SUCCESS, 20}, {30, CRYPT_SUCCESS, 28},
    {3, CRYPT_SUCCESS, 0},        {0, CRYPT_SUCCESS, 0},   {33, CRYPT_E_INVALID_ARG, 0},
    {-1, CRYPT_E_INVALID_ARG, 0},
};
INSTANTIATE_TEST_SUITE_P(Lengths, Sha256TruncationTest, testing::ValuesIn(kTruncations),
                         [](const auto &p) {
                           // Test names may not contain a minus sign, so a negative length gets a
                           // word instead; a second negative case would need a name of its own.
                           return p.param.length < 0 ? "Negative"
                                                     : std::to_string(p.param.length) + "Bytes";
                         });

}  // namespace
