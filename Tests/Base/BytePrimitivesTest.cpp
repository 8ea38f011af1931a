// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <optional>
#include <vector>

#include "Base/Services/BytePrimitives.h"
#include "Host/HostControlRegisters.h"

namespace {

// Overlapping copies in both directions, at every shift of a 10-byte source
// within a 32-byte buffer: the destination must end up holding the bytes
// the source held before the copy.
TEST(CopyBytes, OverlappingCopiesPreserveSourceBytes) {
  // The source occupies bytes 11 to 20, so the destination starts between byte 2 and byte 20 and
  // ends at byte 29 at the latest, inside the buffer. Nine is the largest shift at which two
  // 10-byte ranges still share a byte.
  for (int shift = -9; shift <= 9; ++shift) {
    std::array<UINT8, 32> buffer;
    std::iota(buffer.begin(), buffer.end(), UINT8{1});
    const std::array<UINT8, 32> before = buffer;
    UINT8 *source = buffer.data() + 11;
    UINT8 *destination = source + shift;
    EXPECT_EQ(CopyBytes(destination, source, 10), destination);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(destination[i], before[11 + i]) << "shift " << shift << " byte " << i;
    }
  }
}

// The source stays at offset 3 while the destination moves through offsets 0 to 3, so the relative
// alignment changes as well as the length. The source values start at 100, which keeps a copied
// byte distinct from the zero fill.
TEST(CopyBytes, ForwardCopyHandlesWordsAndTailAtAnyAlignment) {
  for (size_t length = 0; length < 20; ++length) {
    for (size_t misalign = 0; misalign < 4; ++misalign) {
      std::array<UINT8, 32> source{}, destination{};
      std::iota(source.begin(), source.end(), UINT8{100});
      CopyBytes(destination.data() + misalign, source.data() + 3, length);
      // The whole destination is checked, so a write before the start or past the tail fails too.
      for (size_t i = 0; i < destination.size(); ++i) {
        bool inside = i >= misalign && i < misalign + length;
        EXPECT_EQ(destination[i], inside ? source[3 + i - misalign] : 0) << length << "/" << i;
      }
    }
  }
}

// Copies long enough for the SSE2 block moves, with SSE enabled and
// disabled: lengths around whole blocks, any alignment of either end, and
// forward overlaps closer than one block (each block read before it is
// written) as well as backward ones. Every byte outside the destination
// stays as it was.
TEST(CopyBytes, LongCopiesAtAnyAlignmentAndOverlap) {
  for (bool xmm : {true, false}) {
    std::optional<host::XmmDisabled> disabled;
    if (!xmm) disabled.emplace();
    for (size_t length : {4095, 4096, 4097, 4096 + 63, 4096 + 64, 10000}) {
      for (ptrdiff_t shift : {-4096, -65, -64, -17, -1, 1, 3, 63, 64, 100, 5000}) {
        for (size_t misalign : {0, 1, 8, 15}) {
          std::vector<UINT8> buffer(length + 2 * 5000 + 64);
          for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = (UINT8)(i * 7 + i / 251);
          const std::vector<UINT8> before = buffer;
          UINT8 *source = buffer.data() + 5000 + misalign;
          UINT8 *destination = source + shift;
          CopyBytes(destination, source, length);
          const size_t at = (size_t)(destination - buffer.data());
          for (size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = i >= at && i < at + length;
            const UINT8 expected = inside ? before[5000 + misalign + (i - at)] : before[i];
            ASSERT_EQ(buffer[i], expected) << "xmm " << xmm << " length " << length << " shift "
                                           << shift << " misalign " << misalign << " byte " << i;
          }
        }
      }
    }
  }
}

TEST(CopyBytes, ZeroLengthAndSamePointerTouchNothing) {
  EXPECT_EQ(CopyBytes(nullptr, nullptr, 0), nullptr);
  UINT8 byte = 7;
  EXPECT_EQ(CopyBytes(&byte, nullptr, 0), &byte);
  EXPECT_EQ(CopyBytes(&byte, &byte, 1), &byte);
  EXPECT_EQ(byte, 7);
}

struct CompareCase {
  const char *name;
  // A shorter initialiser leaves the remaining bytes zero; length decides how many pairs are
  // compared.
  std::array<UINT8, 4> a, b;
  UINTN length;
  INT32 expected;
};

class CompareBytesTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareBytesTest, ReturnsDifferenceOfFirstUnequalPair) {
  const CompareCase &c = GetParam();
  EXPECT_EQ(CompareBytes(c.a.data(), c.b.data(), c.length), c.expected);
}

// Bytes compare as unsigned: 0x01 - 0xFF is -254, where signed bytes would give 2. In
// ThirdByteBelow the result is 3 - 9 = -6, and the later pair 4 and 0 must not affect it.
constexpr CompareCase kCompareCases[] = {
    {"FirstByteBelow", {0x01}, {0xFF}, 1, -254},
    {"FirstByteAbove", {0xFF}, {0x01}, 1, 254},
    {"Equal", {1, 2, 3, 4}, {1, 2, 3, 4}, 4, 0},
    {"ThirdByteBelow", {1, 2, 3, 4}, {1, 2, 9, 0}, 4, -6},
    {"DifferencePastTheLength", {1, 2, 3, 4}, {1, 2, 9, 0}, 2, 0},
    {"NothingCompared", {0x00}, {0xFF}, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, CompareBytesTest, testing::ValuesIn(kCompareCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(CompareBytes, NullWithZeroLengthAndSamePointerReadNothing) {
  EXPECT_EQ(CompareBytes(nullptr, nullptr, 0), 0);
  UINT8 byte = 3;
  EXPECT_EQ(CompareBytes(&byte, &byte, 1000), 0);  // must not read 1000 bytes
}

TEST(SetBytes, FillsExactlyCountBytes) {
  std::array<UINT8, 8> buffer{};
  // The count comes before the value. Starting at offset 1 leaves a zero guard byte in front and
  // two behind.
  EXPECT_EQ(SetBytes(buffer.data() + 1, 5, 0xEE), buffer.data() + 1);
  EXPECT_EQ(buffer, (std::array<UINT8, 8>{0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0}));
  EXPECT_EQ(SetBytes(buffer.data(), 0, 0x11), buffer.data());
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
