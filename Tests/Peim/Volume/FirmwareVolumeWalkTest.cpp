// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>

#include "Host/PeiFoundation.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Volume/ExcludedVolumeScan.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tests/Support/FaultInjection.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;
using host::RawFile;
using host::VolumeBuilder;

const EFI_GUID kOtherFile = host::MakeGuid(0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8});
const EFI_GUID kOtherFileSystem =
    host::MakeGuid(0x7A9354D9, 0x0468, 0x444A, {0x81, 0xCE, 0x0B, 0xF6, 0x17, 0xD8, 0x90, 0xDF});

Bytes Filler(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

Bytes MarkedVolume(size_t extraFiles = 1) {
  VolumeBuilder builder;
  for (size_t i = 0; i < extraFiles; ++i)
    builder.AddFile(RawFile(kOtherFile, Filler(40, uint8_t(i))));
  builder.AddFile(RawFile(gExcludedVolumeFileGuid, Filler(16, 9)));
  return builder.Build();
}

Bytes PlainVolume() { return VolumeBuilder().AddFile(RawFile(kOtherFile, Filler(100, 3))).Build(); }

void PutLe64(Bytes &b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
void PutLe16(Bytes &b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// A bare 64-byte FFS2 volume header: "_FVH", the file system GUID, FvLength
// and HeaderLength; the rest zero (the rule reads nothing else).
Bytes VolumeHeader(uint64_t fvLength, uint16_t headerLength) {
  Bytes header(sizeof(EFI_FIRMWARE_VOLUME_HEADER), 0);
  std::memcpy(header.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
              &gEfiFirmwareFileSystem2Guid, 16);
  PutLe64(header, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), fvLength);
  const uint32_t signature = EFI_FVH_SIGNATURE;
  std::memcpy(header.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature), &signature, 4);
  PutLe16(header, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), headerLength);
  return header;
}

// A 24-byte file header of the given name and 24-bit Size, the rest zero.
Bytes FileHeader(const EFI_GUID &name, uint32_t size) {
  Bytes header(sizeof(EFI_FFS_FILE_HEADER), 0);
  std::memcpy(header.data(), &name, 16);
  std::memcpy(header.data() + offsetof(EFI_FFS_FILE_HEADER, Size), &size, 3);
  return header;
}

// A region made of pieces at chosen offsets, 0x5C elsewhere.
struct Piece {
  size_t offset;
  Bytes bytes;
};

Bytes Region(size_t size, std::initializer_list<Piece> pieces) {
  Bytes region(size, 0x5C);
  for (const Piece &p : pieces) {
    std::copy(p.bytes.begin(), p.bytes.end(), region.begin() + std::ptrdiff_t(p.offset));
  }
  return region;
}

struct BlankCase {
  const char *name;
  friend void PrintTo(const BlankCase &c, std::ostream *os) { *os << c.name; }
  Bytes region;
  EFI_STATUS status;
  size_t blankOffset = 0, blankLength = 0;
};

std::vector<BlankCase> BlankCases() {
  const Bytes marked = MarkedVolume();
  const size_t m = marked.size();
  std::vector<BlankCase> cases;
  cases.push_back({"NoVolume", Region(3 * 4096, {}), EFI_NOT_FOUND});
  cases.push_back({"VolumeWithoutMarker", Region(2 * 4096, {{0, PlainVolume()}}), EFI_NOT_FOUND});
  cases.push_back({"MarkedVolumeAtStart", Region(m + 64, {{0, marked}}), EFI_SUCCESS, 0, m});
  cases.push_back(
      {"MarkerIsFirstFile", Region(m + 32, {{32, MarkedVolume(0)}}), EFI_SUCCESS, 32, m});
  cases.push_back({"OnlyFirstOfTwoMarkedVolumes",
                   Region(2 * m + 64, {{16, marked}, {m + 48, marked}}), EFI_SUCCESS, 16, m});
  cases.push_back({"MarkedVolumeAfterPlainOne",
                   Region(2 * 4096 + m, {{0, PlainVolume()}, {4096, marked}}), EFI_SUCCESS, 4096,
                   m});
  cases.push_back({"VolumeOffBy8IsNotFound", Region(m + 64, {{8, marked}}), EFI_NOT_FOUND});
  cases.push_back({"OtherFileSystemIsNeverWalked",
                   Region(m, {{0, VolumeBuilder()
                                      .SetFileSystemGuid(kOtherFileSystem)
                                      .AddFile(RawFile(gExcludedVolumeFileGuid, {}))
                                      .Build()}}),
                   EFI_NOT_FOUND});
  {
    Bytes zero = marked;
    PutLe64(zero, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), 0);
    cases.push_back({"ZeroFvLengthPassedOver", Region(m, {{0, zero}}), EFI_NOT_FOUND});
  }
  {
    // A volume header near the region's end claiming a huge length: not a
    // volume, and nothing past the region is read or written.
    Bytes huge = marked;
    PutLe64(huge, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), 0xFFFFFFFFFull);
    cases.push_back({"HugeFvLengthNearEnd",
                     Region(4096 + 512, {{4096, Bytes(huge.begin(), huge.begin() + 512)}}),
                     EFI_NOT_FOUND});
    Bytes past = marked;
    PutLe64(past, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), m + 16);
    cases.push_back({"FvLengthOneStridePastRegion", Region(m, {{0, past}}), EFI_NOT_FOUND});
  }
  {
    Bytes truncated(marked.begin(), marked.begin() + 63);
    cases.push_back({"HeaderDoesNotFit", Region(64 + 63, {{64, truncated}}), EFI_NOT_FOUND});
  }
  {
    Bytes shortHeader = marked;
    PutLe16(shortHeader, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), 40);
    cases.push_back({"HeaderLengthBelowHeader", Region(m, {{0, shortHeader}}), EFI_NOT_FOUND});
    Bytes longHeader = marked;
    PutLe16(longHeader, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), uint16_t(m + 8));
    cases.push_back({"HeaderLengthPastVolume", Region(m + 4096, {{0, longHeader}}), EFI_NOT_FOUND});
  }
  {
    // Files follow each other exactly Size bytes apart: after a file of
    // Size 0x1F3 the next header is read at +0x1F3, not at +0x1F8.
    Bytes odd = host::BuildFfsFile(RawFile(kOtherFile, Filler(0x1F3 - 24, 1)));
    Bytes marker = host::BuildFfsFile(RawFile(gExcludedVolumeFileGuid, {}));
    Bytes unaligned = odd;
    unaligned.insert(unaligned.end(), marker.begin(), marker.end());
    Bytes v1 = VolumeBuilder().AddRawBytes(unaligned).Build();
    cases.push_back(
        {"NextHeaderExactlySizeBytesOn", Region(v1.size(), {{0, v1}}), EFI_SUCCESS, 0, v1.size()});
    Bytes v2 = VolumeBuilder()
                   .AddFile(RawFile(kOtherFile, Filler(0x1F3 - 24, 1)))
                   .AddFile(RawFile(gExcludedVolumeFileGuid, {}))
                   .Build();
    cases.push_back(
        {"AlignedNextHeaderIsNotWhereTheWalkLooks", Region(v2.size(), {{0, v2}}), EFI_NOT_FOUND});
  }
  {
    // A file chain that leaves the volume: the last header would straddle
    // the volume's end.
    Bytes v = VolumeBuilder().AddFile(RawFile(kOtherFile, Filler(4096 - 72 - 24 - 8, 2))).Build();
    cases.push_back({"ChainLeavesVolume", Region(v.size(), {{0, v}}), EFI_NOT_FOUND});
    Bytes zeroSize = VolumeBuilder()
                         .AddRawBytes(Bytes(24, 0))
                         .AddFile(RawFile(gExcludedVolumeFileGuid, {}))
                         .Build();
    cases.push_back(
        {"ZeroSizeFileEndsWalk", Region(zeroSize.size(), {{0, zeroSize}}), EFI_NOT_FOUND});
    Bytes tiny = host::BuildFfsFile(RawFile(kOtherFile, {}));
    tiny[20] = 23;  // Size below the header's own size
    Bytes tinySize =
        VolumeBuilder().AddRawBytes(tiny).AddFile(RawFile(gExcludedVolumeFileGuid, {})).Build();
    cases.push_back(
        {"SizeBelow24EndsWalk", Region(tinySize.size(), {{0, tinySize}}), EFI_NOT_FOUND});
  }
  {
    // The marker's 24-byte header must fit in the volume: ending at its
    // last byte it counts, one byte further it does not.
    const size_t end = host::kBuiltVolumeHeaderLength + sizeof(EFI_FFS_FILE_HEADER);
    Bytes exact = MarkedVolume(0);
    PutLe64(exact, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), end);
    cases.push_back(
        {"MarkerEndsAtVolumeEnd", Region(exact.size(), {{0, exact}}), EFI_SUCCESS, 0, end});
    Bytes over = exact;
    PutLe64(over, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), end - 1);
    cases.push_back(
        {"MarkerOneBytePastVolumeEnd", Region(over.size(), {{0, over}}), EFI_NOT_FOUND});
  }
  {
    // The last header that fits ends at the region's last byte: the first
    // header, or one a file's Size leads to. A header of exactly 64 bytes.
    cases.push_back(
        {"FirstHeaderIsMarkerEndingAtRegionEnd",
         Region(88, {{0, VolumeHeader(88, 64)}, {64, FileHeader(gExcludedVolumeFileGuid, 24)}}),
         EFI_SUCCESS, 0, 88});
    cases.push_back({"LaterMarkerEndingAtRegionEnd",
                     Region(128, {{0, VolumeHeader(128, 64)},
                                  {64, FileHeader(kOtherFile, 40)},
                                  {104, FileHeader(gExcludedVolumeFileGuid, 24)}}),
                     EFI_SUCCESS, 0, 128});
    // After a marked volume, one whose HeaderLength is its FvLength, ending
    // the region: its chain starts at the region's end, where no header is.
    const size_t after = (m + 15) / 16 * 16;
    cases.push_back({"HeaderLengthFillsTheVolumeAtRegionEnd",
                     Region(after + 80, {{0, marked}, {after, VolumeHeader(80, 80)}}), EFI_SUCCESS,
                     0, m});
  }
  {
    // Six files of Size 48, one of Size 49 (one bit more), then the marker:
    // at 48-byte steps from the odd file lie headers of Size 48 (the
    // marker's Attributes byte and the first two bytes of its Size make
    // one), which a walk taking the 49 for a 48 would follow past the marker.
    const size_t odd = 64 + 6 * 48, marker = odd + 49;
    Bytes markerHeader = FileHeader(gExcludedVolumeFileGuid, 0x010000);
    markerHeader[offsetof(EFI_FFS_FILE_HEADER, Attributes)] = 48;
    std::initializer_list<Piece> pieces = {{0, VolumeHeader(1024, 64)},
                                           {64, FileHeader(kOtherFile, 48)},
                                           {112, FileHeader(kOtherFile, 48)},
                                           {160, FileHeader(kOtherFile, 48)},
                                           {208, FileHeader(kOtherFile, 48)},
                                           {256, FileHeader(kOtherFile, 48)},
                                           {304, FileHeader(kOtherFile, 48)},
                                           {odd, FileHeader(kOtherFile, 49)},
                                           {marker, markerHeader},
                                           {odd + 96, FileHeader(kOtherFile, 48)},
                                           {odd + 144, FileHeader(kOtherFile, 48)}};
    cases.push_back({"RunOfSizesBrokenByOneBit", Region(1024, pieces), EFI_SUCCESS, 0, 1024});
  }
  {
    // Files of Size 48 whose last header ends at the region's last byte,
    // named as the marker begins (its first four bytes) but not as it ends:
    // the last run that examines those names ends at that header.
    EFI_GUID nearMarker = gExcludedVolumeFileGuid;
    nearMarker.Data4[7] ^= 0xFF;
    const size_t length = 64 + 21 * 48 + 24;
    Bytes region = Region(length, {{0, VolumeHeader(length, 64)}});
    for (size_t at = 64; at + 24 <= region.size(); at += 48) {
      Bytes file = FileHeader(nearMarker, 48);
      std::copy(file.begin(), file.end(), region.begin() + std::ptrdiff_t(at));
    }
    cases.push_back({"RunOfNearMarkersToRegionEnd", region, EFI_NOT_FOUND});
  }
  {
    // A header whose zero vector is 0xFF: blanking leaves its first 16
    // bytes as they were, yet the whole volume from its first byte is the
    // excluded one.
    Bytes erasedStart = marked;
    std::fill_n(erasedStart.begin(), 16, 0xFF);
    cases.push_back(
        {"ZeroVectorOfOnes", Region(m + 4096, {{4096, erasedStart}}), EFI_SUCCESS, 4096, m});
    Bytes outerOnes = VolumeBuilder()
                          .AddFile(RawFile(kOtherFile, Filler(32, 1)))
                          .AddFile(host::VolumeImageFile(kOtherFile, erasedStart))
                          .Build();
    std::fill_n(outerOnes.begin(), 16, 0xFF);
    size_t at = 0;
    for (size_t o = 16; o + m <= outerOnes.size(); o += 16) {
      if (std::equal(erasedStart.begin(), erasedStart.end(),
                     outerOnes.begin() + std::ptrdiff_t(o))) {
        at = o;
        break;
      }
    }
    cases.push_back(
        {"NestedZeroVectorOfOnes", Region(outerOnes.size(), {{0, outerOnes}}), EFI_SUCCESS, at, m});
  }
  {
    // A marked volume nested in a file of an outer volume is found, and only
    // the nested volume is blanked.
    Bytes inner = MarkedVolume();
    Bytes outer = VolumeBuilder()
                      .AddFile(RawFile(kOtherFile, Filler(32, 5)))
                      .AddFile(host::VolumeImageFile(kOtherFile, inner))
                      .Build();
    size_t at = 0;
    for (size_t o = 16; o + inner.size() <= outer.size(); o += 16) {
      if (std::equal(inner.begin(), inner.end(), outer.begin() + std::ptrdiff_t(o))) {
        at = o;
        break;
      }
    }
    cases.push_back(
        {"NestedVolume", Region(outer.size(), {{0, outer}}), EFI_SUCCESS, at, inner.size()});
  }
  return cases;
}

class BlankExcludedVolumeTest : public testing::TestWithParam<BlankCase> {};

TEST_P(BlankExcludedVolumeTest, BlanksExactlyTheFirstMarkedVolume) {
  const BlankCase &c = GetParam();
  Bytes region = c.region;  // exactly sized: ASan sees any access past it
  EXPECT_STATUS(BlankExcludedVolume(region.data(), region.size()), c.status);
  Bytes expected = c.region;
  std::fill_n(expected.begin() + std::ptrdiff_t(c.blankOffset), c.blankLength, 0xFF);
  EXPECT_EQ(region, expected);
}

// The sweep alone, a walk with no budget (the sweep as soon as a header is
// to be read) and a walk that runs out part-way through (budget 1, then the
// sweep) locate exactly what the walk does, writing nothing.
TEST_P(BlankExcludedVolumeTest, SweepLocatesWhatTheWalkBlanks) {
  const BlankCase &c = GetParam();
  {
    const Bytes region = c.region;
    Bytes scratch(ExcludedVolumeScratchSize(region.size()));
    ExcludedVolumeExtent volume{};
    ASSERT_EQ(SweepExcludedVolumeCandidates(region.data(), region.size(), scratch.data(), &volume),
              c.status);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(volume.Offset, c.blankOffset);
      EXPECT_EQ(volume.Length, c.blankLength);
    }
  }
  for (UINT64 budget : {UINT64{0}, UINT64{1}}) {
    SCOPED_TRACE(budget);
    const Bytes region = c.region;
    Bytes scratch(ExcludedVolumeScratchSize(region.size()));
    ExcludedVolumeExtent volume{};
    ASSERT_EQ(LocateExcludedVolumeWithBudget(region.data(), region.size(), scratch.data(),
                                             scratch.size(), budget, &volume),
              c.status);
    EXPECT_EQ(region, c.region);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(volume.Offset, c.blankOffset);
      EXPECT_EQ(volume.Length, c.blankLength);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankExcludedVolumeTest, testing::ValuesIn(BlankCases()),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(BlankExcludedVolume, EmptyRegionIsNotFound) {
  UINT8 byte = 0;
  EXPECT_STATUS(BlankExcludedVolume(&byte, 0), EFI_NOT_FOUND);
}

TEST(BlankExcludedVolume, RegionAtOddAddressIsScannedFromItsStart) {
  Bytes marked = MarkedVolume();
  Bytes storage(marked.size() + 3, 0);
  std::copy(marked.begin(), marked.end(), storage.begin() + 3);
  EXPECT_STATUS(BlankExcludedVolume(storage.data() + 3, marked.size()), EFI_SUCCESS);
  EXPECT_EQ(storage[3], 0xFF);
  EXPECT_EQ(storage[2], 0);
}

TEST(CompareGuids, ComparesAllSixteenBytes) {
  EXPECT_TRUE(CompareGuids(&gImageSigningKeyFileGuid, &gImageSigningKeyFileGuid));
  for (size_t i = 0; i < 16; ++i) {
    EFI_GUID changed = gImageSigningKeyFileGuid;
    reinterpret_cast<UINT8 *>(&changed)[i] ^= 0x01;
    EXPECT_FALSE(CompareGuids(&changed, &gImageSigningKeyFileGuid)) << i;
  }
}

// ---- FindSigningKeyFile through our PEI foundation ----

class FindSigningKeyFileTest : public testing::Test {
 protected:
  host::PeiFoundation foundation;
  const UINT8 *contents = nullptr;
  UINTN length = 0;
};

TEST_F(FindSigningKeyFileTest, FindsKeyInSecondVolume) {
  foundation.AddVolume(VolumeBuilder()
                           .AddFile(RawFile(kOtherFile, Filler(64, 1)))
                           .AddFile(RawFile(kOtherFile, Filler(8, 2)))
                           .Build());
  const Bytes key = Filler(256, 0x40);
  EFI_PEI_FV_HANDLE second =
      foundation.AddVolume(VolumeBuilder()
                               .AddFile(RawFile(kOtherFile, Filler(3, 3)))
                               .AddFile(RawFile(gImageSigningKeyFileGuid, key))
                               .Build());
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(length, key.size());
  EXPECT_EQ(Bytes(contents, contents + length), key);
  auto *base = static_cast<const UINT8 *>(second);
  EXPECT_TRUE(contents > base && contents < base + 4096);
}

TEST_F(FindSigningKeyFileTest, NoKeyGivesTheVolumeSearchStatus) {
  foundation.AddVolume(PlainVolume());
  EXPECT_STATUS(FindSigningKeyFile(&contents, &length), EFI_NOT_FOUND);
  host::PeiFoundation empty;
  EXPECT_STATUS(FindSigningKeyFile(&contents, &length), EFI_NOT_FOUND);
}

TEST_F(FindSigningKeyFileTest, OnlyValidRawFilesCountAndTheFirstWins) {
  host::FfsFile freeform = RawFile(gImageSigningKeyFileGuid, Filler(16, 1));
  freeform.type = EFI_FV_FILETYPE_FREEFORM;
  host::FfsFile deleted = RawFile(gImageSigningKeyFileGuid, Filler(16, 2));
  deleted.state |= EFI_FILE_DELETED;
  foundation.AddVolume(VolumeBuilder()
                           .AddFile(freeform)
                           .AddFile(deleted)
                           .AddFile(RawFile(gImageSigningKeyFileGuid, Filler(16, 4)))
                           .AddFile(RawFile(gImageSigningKeyFileGuid, Filler(16, 5)))
                           .Build());
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(Bytes(contents, contents + length), Filler(16, 4));
}

// The first key file in volume order decides: a volume the foundation lists
// first supplies the key even when the platform's own lies in a later one.
TEST_F(FindSigningKeyFileTest, FirstVolumesKeyWinsOverLaterOnes) {
  foundation.AddVolume(
      VolumeBuilder().AddFile(RawFile(gImageSigningKeyFileGuid, Filler(16, 7))).Build());
  foundation.AddVolume(
      VolumeBuilder().AddFile(RawFile(gImageSigningKeyFileGuid, Filler(16, 8))).Build());
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(Bytes(contents, contents + length), Filler(16, 7));
}

// A large file's data follows its 32-byte header and is ExtendedSize - 32
// bytes long, whatever its 24-bit Size says. Large files live in volumes of
// the firmware file system 3; in any other the foundation steps over them,
// as the real PEI core does, and a later key file is found.
TEST_F(FindSigningKeyFileTest, LargeKeyFileIsReadThroughItsExtendedHeader) {
  host::FfsFile large = RawFile(gImageSigningKeyFileGuid, Filler(256, 3));
  large.largeFile = true;
  foundation.AddVolume(VolumeBuilder()
                           .AddFile(large)
                           .AddFile(RawFile(gImageSigningKeyFileGuid, Filler(8, 4)))
                           .Build());
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(Bytes(contents, contents + length), Filler(8, 4));
  host::PeiFoundation ffs3;
  EFI_PEI_FV_HANDLE volume = ffs3.AddVolume(
      VolumeBuilder().SetFileSystemGuid(host::kFirmwareFileSystem3Guid).AddFile(large).Build());
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(Bytes(contents, contents + length), Filler(256, 3));
  EXPECT_EQ(contents, static_cast<const UINT8 *>(volume) + host::kBuiltVolumeHeaderLength + 32);
}

// A large key file ending exactly at the end of its 4 KiB volume, its 24-bit
// Size set to 0x8000: read as a 24-byte-header file, its "data" would run
// 28 KiB past the volume.
TEST_F(FindSigningKeyFileTest, LargeKeyFileAtVolumeEndStaysInside) {
  const size_t dataLength = 4096 - host::kBuiltVolumeHeaderLength - 32;
  host::FfsFile large = RawFile(gImageSigningKeyFileGuid, Filler(dataLength, 6));
  large.largeFile = true;
  large.largeFileSizeField = 0x8000;
  Bytes volume =
      VolumeBuilder().SetFileSystemGuid(host::kFirmwareFileSystem3Guid).AddFile(large).Build();
  ASSERT_EQ(volume.size(), 4096u);
  auto *handle = static_cast<const UINT8 *>(foundation.AddVolume(volume));
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(length, dataLength);
  EXPECT_EQ(contents + length, handle + 4096);
}

// A foundation that hands out files whose size runs past their volume: the
// key search passes them over and reads nothing beyond the volume.
TEST_F(FindSigningKeyFileTest, KeyFileRunningPastItsVolumeIsPassedOver) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large);
    host::FfsFile key = RawFile(gImageSigningKeyFileGuid, Filler(64, 2));
    key.largeFile = large;
    key.dataChecksum = false;
    key.claimedSize = 4096 - host::kBuiltVolumeHeaderLength + 1;  // one byte past the volume
    host::FfsFile later = RawFile(gImageSigningKeyFileGuid, Filler(64, 3));
    host::PeiFoundation lax;
    lax.SetLaxFileSizes(true);
    lax.AddVolume(
        VolumeBuilder().SetFileSystemGuid(host::kFirmwareFileSystem3Guid).AddFile(key).Build());
    EXPECT_STATUS(FindSigningKeyFile(&contents, &length), EFI_NOT_FOUND);
    lax.AddVolume(VolumeBuilder().AddFile(later).Build());
    ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
    EXPECT_EQ(Bytes(contents, contents + length), Filler(64, 3));
  }
}

// FfsFindNextVolume: a warning hands out a volume like success; any error
// ends the search with that status. FfsFindNextFile: any error ends that
// volume's search (the next volume is searched), a warning is a file.
TEST_F(FindSigningKeyFileTest, ServiceStatusesEndTheSearchesAsTheRulesSay) {
  foundation.AddVolume(
      VolumeBuilder().AddFile(RawFile(gImageSigningKeyFileGuid, Filler(8, 1))).Build());
  test_support::FaultInjector faults(foundation);
  faults.SetServiceStatus(test_support::Service::kFfsFindNextVolume, EFI_WARN_UNKNOWN_GLYPH);
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(Bytes(contents, contents + length), Filler(8, 1));
  faults.SetServiceStatus(test_support::Service::kFfsFindNextVolume, EFI_DEVICE_ERROR);
  EXPECT_STATUS(FindSigningKeyFile(&contents, &length), EFI_DEVICE_ERROR);
  faults.SetServiceStatus(test_support::Service::kFfsFindNextVolume, EFI_SUCCESS);
  faults.SetServiceStatus(test_support::Service::kFfsFindNextFile, EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  faults.SetServiceStatus(test_support::Service::kFfsFindNextFile, EFI_DEVICE_ERROR);
  EXPECT_STATUS(FindSigningKeyFile(&contents, &length), EFI_NOT_FOUND);
}

// Key-named headers a core could hand out at a 4 KiB volume's end (held in
// exactly its bytes): one the volume cuts short is passed over without a
// read past the volume; one that ends exactly at its end is an empty key.
// One before the volume's start is no file of it.
TEST_F(FindSigningKeyFileTest, HeadersAtTheVolumesEndAreTakenOnlyWhenWhole) {
  struct Case {
    const char *name;
    size_t room;  // bytes from the header to the volume's end
    bool large;
    EFI_STATUS status;
  };
  const Case kCases[] = {
      {"HeaderCutShort", 16, false, EFI_NOT_FOUND},
      {"HeaderEndsAtTheEnd", 24, false, EFI_SUCCESS},
      {"LargeHeaderCutShort", 28, true, EFI_NOT_FOUND},
      {"LargeHeaderEndsAtTheEnd", 32, true, EFI_SUCCESS},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes volume = VolumeBuilder().SetMinimumLength(4096).Build();
    ASSERT_EQ(volume.size(), 4096u);
    const size_t at = volume.size() - c.room;
    Bytes header = FileHeader(gImageSigningKeyFileGuid, uint32_t(c.room));
    header[offsetof(EFI_FFS_FILE_HEADER, Type)] = EFI_FV_FILETYPE_RAW;
    if (c.large) {
      header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] = FFS_ATTRIB_LARGE_FILE;
      header.resize(32, 0);
      const uint64_t extended = c.room;
      std::memcpy(header.data() + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize), &extended, 8);
    }
    std::copy_n(header.begin(), c.room, volume.begin() + std::ptrdiff_t(at));
    host::PeiFoundation core;
    EFI_PEI_FV_HANDLE handle = core.AddVolumeInPlace(volume.data(), volume.size());
    test_support::FaultInjector faults(core);
    faults.HandOutFiles({static_cast<UINT8 *>(handle) + at});
    EXPECT_STATUS(FindSigningKeyFile(&contents, &length), c.status);
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(contents, volume.data() + volume.size());
    }
  }
  Bytes before(64, 0);
  Bytes key = FileHeader(gImageSigningKeyFileGuid, 24 + 16);
  std::copy(key.begin(), key.end(), before.begin());
  Bytes volume = VolumeBuilder().SetMinimumLength(4096).Build();
  before.insert(before.end(), volume.begin(), volume.end());
  host::PeiFoundation core;
  core.AddVolumeInPlace(before.data() + 64, volume.size());
  test_support::FaultInjector faults(core);
  faults.HandOutFiles({before.data()});
  EXPECT_STATUS(FindSigningKeyFile(&contents, &length), EFI_NOT_FOUND);
}

TEST_F(FindSigningKeyFileTest, EmptyKeyFileHasLengthZero) {
  foundation.AddVolume(VolumeBuilder().AddFile(RawFile(gImageSigningKeyFileGuid, {})).Build());
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(length, 0u);
}

}  // namespace
