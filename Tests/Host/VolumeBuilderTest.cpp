// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>

#include "Host/PeiFoundation.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;

// Adds bytes modulo 256. A range that includes its own correct checksum byte sums to 0.
uint8_t ByteSum(const uint8_t *p, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = uint8_t(s + p[i]);
  return s;
}

TEST(VolumeBuilder, WritesAValidVolumeHeaderAndBlockMap) {
  Bytes volume = host::VolumeBuilder().SetMinimumLength(0x2100).Build();
  ASSERT_EQ(volume.size(), 0x3000u);  // whole 4 KiB blocks
  EFI_FIRMWARE_VOLUME_HEADER header;
  // Copied out because a byte buffer need not be aligned for the header type.
  std::memcpy(&header, volume.data(), sizeof header);
  EXPECT_STATUS(header.Signature, EFI_FVH_SIGNATURE);
  EXPECT_EQ(header.FvLength, 0x3000u);
  EXPECT_EQ(header.HeaderLength, host::kBuiltVolumeHeaderLength);
  EXPECT_TRUE(host::SameGuid(header.FileSystemGuid, gEfiFirmwareFileSystem2Guid));
  EXPECT_EQ(header.BlockMap[0].NumBlocks, 3u);
  EXPECT_EQ(header.BlockMap[0].Length, 0x1000u);
  // The sum includes the stored checksum, so a valid header gives 0.
  EXPECT_EQ(host::VolumeHeaderChecksum(volume.data(), header.HeaderLength), 0);
  EXPECT_NE(header.Attributes & EFI_FVB2_ERASE_POLARITY, 0u);
  EXPECT_EQ(volume.back(), 0xFF);  // free space is erased
}

TEST(VolumeBuilder, FileChecksumsAndStateFollowTheFormat) {
  host::FfsFile file = host::RawFile(gImageSigningKeyFileGuid, Bytes{1, 2, 3});
  Bytes bytes = host::BuildFfsFile(file);
  // 24 header bytes plus 3 of data; the file itself carries no alignment padding.
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(bytes[20] | (bytes[21] << 8) | (bytes[22] << 16), 27);
  EXPECT_EQ(bytes[23], 0xF8);  // header and data valid, erase polarity 1
  Bytes header(bytes.begin(), bytes.begin() + 24);
  // The header checksum is computed with the state and the data checksum as zero, so both are
  // cleared in the copy before summing.
  header[23] = 0;
  header[17] = 0;
  EXPECT_EQ(ByteSum(header.data(), 24), 0);
  // The data sums to 1 + 2 + 3 = 6, so the stored byte must be 0xFA.
  EXPECT_EQ(uint8_t(ByteSum(bytes.data() + 24, 3) + bytes[17]), 0);

  file.dataChecksum = false;
  EXPECT_EQ(host::BuildFfsFile(file)[17], FFS_FIXED_CHECKSUM);
  // The same state bits as 0xF8 above, not inverted because erased bits are 0 here.
  EXPECT_EQ(host::BuildFfsFile(file, false)[23], 0x07);
}

TEST(VolumeBuilder, SectionsCarryTheir24BitSize) {
  Bytes section = host::BuildSection(EFI_SECTION_RAW, Bytes(10, 0xAB));
  // The size counts the 4-byte section header as well as the 10 data bytes.
  EXPECT_EQ(section.size(), 14u);
  EXPECT_EQ(section[0], 14);
  EXPECT_STATUS(section[3], EFI_SECTION_RAW);
}

}  // namespace
