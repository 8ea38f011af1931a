// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Peim/Layout/SignedImageLayout.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

enum class Kind { kNone, kImage, kCertificate };

struct Block {
  Kind kind = Kind::kNone;
  size_t position = 0;
  uint32_t areaSize = 0;
  uint32_t dataLength = 0;
};

struct LayoutCase {
  const char *name;
  friend void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }
  size_t size;
  bool mz;
  Block blocks[4];
  EFI_STATUS status;  // of ResolveSignedImageLayout
  UINTN imageOffset = 0, imageLength = 0, signatureOffset = 0, signatureLength = 0;
};

std::vector<UINT8> MakeBuffer(const LayoutCase &c) {
  std::vector<UINT8> buffer(c.size, 0x33);
  if (c.mz) {  // as much of "MZ" as fits
    const char mz[2] = {'M', 'Z'};
    std::copy(mz, mz + std::min<size_t>(2, c.size), buffer.begin());
  }
  for (const Block &b : c.blocks) {
    if (b.kind == Kind::kNone) continue;
    const CHAR8 *marker = b.kind == Kind::kImage ? gImageBlockMarker : gCertificateBlockMarker;
    size_t room = std::min<size_t>(24, c.size - b.position);
    UINT8 header[24];
    std::memcpy(header, marker, 16);
    std::memcpy(header + 16, &b.areaSize, 4);
    std::memcpy(header + 20, &b.dataLength, 4);
    std::memcpy(buffer.data() + b.position, header, room);
  }
  return buffer;
}

constexpr EFI_STATUS kSv = EFI_SECURITY_VIOLATION;
constexpr Block kImage100{Kind::kImage, 100, 0, 1000};
constexpr Block kCert2000{Kind::kCertificate, 2000, 256, 256};

const LayoutCase kCases[] = {
    {"PlainExactly256", 256, false, {}, EFI_SUCCESS, 0, 0, 0, 256},
    {"PlainPage", 4096 + 256, false, {}, EFI_SUCCESS, 0, 4096, 4096, 256},
    {"PlainTooShort", 255, false, {}, kSv},
    {"PlainOneByte", 1, false, {}, kSv},
    {"MarkedImageAt100", 4096, true, {kImage100, kCert2000}, EFI_SUCCESS, 124, 1000, 2024, 256},
    {"CertificateBeforeImage",
     4096,
     true,
     {{Kind::kCertificate, 40, 300, 256}, kImage100},
     EFI_SUCCESS,
     124,
     1000,
     64,
     256},
    {"CertificateInsideImageData",
     4096,
     true,
     {kImage100, {Kind::kCertificate, 500, 256, 256}},
     EFI_SUCCESS,
     124,
     1000,
     524,
     256},
    {"Certificate128",
     4096,
     true,
     {kImage100, {Kind::kCertificate, 2000, 128, 128}},
     EFI_SUCCESS,
     124,
     1000,
     2024,
     128},
    {"OversizedAndShortAreaCertificatesSkipped",
     4096,
     true,
     {kImage100,
      {Kind::kCertificate, 1200, 512, 512},
      {Kind::kCertificate, 1500, 255, 256},
      kCert2000},
     EFI_SUCCESS,
     124,
     1000,
     2024,
     256},
    {"CertificateDataLength200Skipped",
     4096,
     true,
     {kImage100, {Kind::kCertificate, 1200, 256, 200}},
     kSv},
    {"FirstImageOutOfBoundsDecides",
     4096,
     true,
     {{Kind::kImage, 50, 0, 4096}, {Kind::kImage, 200, 0, 10}, kCert2000},
     kSv},
    {"ImageDataEndsExactlyAtBufferEnd",
     4096,
     true,
     {{Kind::kImage, 3000, 0, 1072}, kCert2000},
     EFI_SUCCESS,
     3024,
     1072,
     2024,
     256},
    {"ImageDataOneBytePastEnd", 4096, true, {{Kind::kImage, 3000, 0, 1073}, kCert2000}, kSv},
    {"ImageDataLengthNear4GiB", 4096, true, {{Kind::kImage, 100, 0, 0xFFFFFFF0u}, kCert2000}, kSv},
    {"ImageMarkerAtSizeMinus16NotFound", 4096, true, {{Kind::kImage, 4080, 0, 0}, kCert2000}, kSv},
    {"ImageMarkerAtSizeMinus17HeaderDoesNotFit",
     4096,
     true,
     {{Kind::kImage, 4079, 0, 0}, kCert2000},
     kSv},
    {"ImageHeaderEndsAtBufferEndEmptyImage",
     4096,
     true,
     {kCert2000, {Kind::kImage, 4072, 0, 0}},
     EFI_SUCCESS,
     4096,
     0,
     2024,
     256},
    {"CertificateDataPastEnd", 4096, true, {kImage100, {Kind::kCertificate, 3900, 256, 256}}, kSv},
    {"CertificateHeaderDoesNotFitIsPassedOver",
     4096,
     true,
     {kImage100, {Kind::kCertificate, 4076, 256, 256}},
     kSv},
    {"NoCertificate", 4096, true, {kImage100}, kSv},
    {"NoImage", 4096, true, {kCert2000}, kSv},
    {"MzOf16Bytes", 16, true, {}, kSv},
    {"MzOf2Bytes", 2, true, {}, kSv},
    {"LoneMOfOneByteIsPlain", 1, true, {}, kSv},
    {"NonMzBufferIsPlain", 300, false, {}, EFI_SUCCESS, 0, 44, 44, 256},
};

class SignedImageLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(SignedImageLayoutTest, ResolvesRegionsInsideTheBuffer) {
  const LayoutCase &c = GetParam();
  std::vector<UINT8> buffer = MakeBuffer(c);
  const std::vector<UINT8> before = buffer;
  UINTN io = 7, il = 7, so = 7, sl = 7;
  EFI_STATUS status = ResolveSignedImageLayout(buffer.data(), buffer.size(), &io, &il, &so, &sl);
  ASSERT_STATUS(status, c.status);
  EXPECT_EQ(buffer, before);  // the layout step never writes
  if (status == EFI_SUCCESS) {
    EXPECT_EQ(io, c.imageOffset);
    EXPECT_EQ(il, c.imageLength);
    EXPECT_EQ(so, c.signatureOffset);
    EXPECT_EQ(sl, c.signatureLength);
    EXPECT_LE(io + il, buffer.size());
    EXPECT_LE(so + sl, buffer.size());
  }
  if (c.mz) {
    EFI_STATUS located = LocateMarkedBlocks(buffer.data(), buffer.size(), &io, &il, &so, &sl);
    EXPECT_STATUS(located, c.status == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_FOUND);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedImageLayoutTest, testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The block search starts at the buffer's first byte: called on a buffer
// that is the blocks alone, both markers at offset 0 are found.
TEST(SignedImageLayout, MarkersAtTheBuffersFirstByteAreFound) {
  for (Kind first : {Kind::kImage, Kind::kCertificate}) {
    const Block image{Kind::kImage, first == Kind::kImage ? 0u : 280u, 0, 100};
    const Block certificate{Kind::kCertificate, first == Kind::kImage ? 124u : 0u, 256, 256};
    const LayoutCase c{"", 404, false, {image, certificate}, EFI_SUCCESS};
    std::vector<UINT8> buffer = MakeBuffer(c);
    UINTN io = 0, il = 0, so = 0, sl = 0;
    ASSERT_STATUS(LocateMarkedBlocks(buffer.data(), buffer.size(), &io, &il, &so, &sl),
                  EFI_SUCCESS);
    EXPECT_EQ(io, image.position + 24);
    EXPECT_EQ(il, 100u);
    EXPECT_EQ(so, certificate.position + 24);
    EXPECT_EQ(sl, 256u);
  }
}

TEST(SignedImageLayout, NullOrEmptyBufferIsAnInvalidParameter) {
  UINTN a, b, c, d;
  UINT8 byte = 0;
  EXPECT_STATUS(ResolveSignedImageLayout(nullptr, 300, &a, &b, &c, &d), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(ResolveSignedImageLayout(&byte, 0, &a, &b, &c, &d), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(LocateMarkedBlocks(nullptr, 300, &a, &b, &c, &d), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(LocateMarkedBlocks(&byte, 0, &a, &b, &c, &d), EFI_INVALID_PARAMETER);
}

// Under AddressSanitizer: an exactly-sized heap buffer whose last bytes are
// a partial marker must not be read past its end.
TEST(SignedImageLayout, SearchStaysInsideAnExactlySizedBuffer) {
  for (size_t size = 2; size < 64; ++size) {
    std::vector<UINT8> buffer(size, 0);
    buffer[0] = 'M';
    buffer[1] = 'Z';
    size_t tail = std::min<size_t>(16, size - 2);
    std::memcpy(buffer.data() + size - tail, gImageBlockMarker, tail);
    auto *exact = new UINT8[size];
    std::memcpy(exact, buffer.data(), size);
    UINTN a, b, c, d;
    EXPECT_STATUS(ResolveSignedImageLayout(exact, size, &a, &b, &c, &d), EFI_SECURITY_VIOLATION);
    delete[] exact;
  }
}

}  // namespace
