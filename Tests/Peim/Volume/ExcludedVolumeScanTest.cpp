// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the excluded-volume scan costs and what memory it touches, beside
// what it answers (FirmwareVolumeWalkTest.cpp, the differential test): the
// walk's reads counted through its budget, the sweep's working memory at
// every alignment and its size limit, and the road LocateExcludedVolume
// takes when working memory is short or missing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Host/PeiFoundation.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Volume/ExcludedVolumeScan.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;

const EFI_GUID kOtherFile = host::MakeGuid(0x0C0FFEE0, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2});

void Put(Bytes &region, size_t at, const void *bytes, size_t length) {
  std::memcpy(region.data() + at, bytes, length);
}

// A bare volume header at `at`: "_FVH", the FFS2 GUID, FvLength, HeaderLength.
void PutVolumeHeader(Bytes &region, size_t at, uint64_t fvLength, uint16_t headerLength) {
  const uint32_t signature = EFI_FVH_SIGNATURE;
  Put(region, at + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
      &gEfiFirmwareFileSystem2Guid, 16);
  Put(region, at + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), &fvLength, 8);
  Put(region, at + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature), &signature, 4);
  Put(region, at + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), &headerLength, 2);
}

// A file header at `at` named kOtherFile, of the given 24-bit Size.
void PutFileHeader(Bytes &region, size_t at, uint32_t size) {
  Put(region, at, &kOtherFile, 16);
  Put(region, at + offsetof(EFI_FFS_FILE_HEADER, Size), &size, 3);
}

// Headers the walk reads (its budget spent) to decide `region`, and its answer.
struct Walked {
  EFI_STATUS status;
  UINT64 reads;
};

Walked Walk(const Bytes &region, UINT64 budget = ~UINT64{0}) {
  ExcludedVolumeExtent volume{};
  UINT64 left = budget;
  EFI_STATUS status = WalkExcludedVolumeCandidates(region.data(), region.size(), &left, &volume);
  return {status, budget - left};
}

// ---- The walk's reads ----

// Volume A at 0 follows its chain 128 -> 176 -> 216 (Size 0: it stops
// there). Volume B at 64 starts at 176, on A's chain: one step along A's
// chain from its start finds the two meet. Four headers in all, each one
// unit of the budget; with three the walk cannot finish.
TEST(ExcludedVolumeWalkReads, EachHeaderReadCostsOneUnitAndJoinedChainsStopReading) {
  Bytes region(256, 0);
  PutVolumeHeader(region, 0, 256, 128);
  PutVolumeHeader(region, 64, 192, 112);
  PutFileHeader(region, 128, 48);
  PutFileHeader(region, 176, 40);
  PutFileHeader(region, 216, 0);
  Walked unlimited = Walk(region);
  EXPECT_STATUS(unlimited.status, EFI_NOT_FOUND);
  EXPECT_EQ(unlimited.reads, 4u);
  Walked exact = Walk(region, 4);
  EXPECT_STATUS(exact.status, EFI_NOT_FOUND);
  EXPECT_EQ(exact.reads, 4u);
  EXPECT_STATUS(Walk(region, 3).status, EFI_ABORTED);
}

// A chain of files whose Sizes alternate (so no run of equal Sizes helps),
// with a volume header in every file's data whose chain starts at the next
// file: each volume's chain joins the one before at its first header. Taken
// alone, the volumes' chains hold n^2 / 2 headers; the walk reads about two
// per file.
TEST(ExcludedVolumeWalkReads, ChainsJoiningTheLastOneCostAStepEach) {
  constexpr size_t kFiles = 2000;
  std::vector<size_t> at = {64};
  for (size_t i = 0; i < kFiles; ++i) at.push_back(at.back() + (i % 2 == 0 ? 224 : 240));
  Bytes region(at.back() + 64, 0);
  PutVolumeHeader(region, 0, region.size(), 64);
  for (size_t i = 0; i < kFiles; ++i) {
    PutFileHeader(region, at[i], uint32_t(at[i + 1] - at[i]));
    const size_t volume = (at[i] + 24 + 15) / 16 * 16;
    PutVolumeHeader(region, volume, region.size() - volume, uint16_t(at[i + 1] - volume));
  }
  Walked walked = Walk(region, 3 * kFiles);
  EXPECT_STATUS(walked.status, EFI_NOT_FOUND);
  EXPECT_LE(walked.reads, 2 * kFiles + 8);
}

// A run of files of one Size, with a volume header in every file's data
// whose chain starts at the next file: every volume starts on the run the
// first chain found, and needs no read of its own.
TEST(ExcludedVolumeWalkReads, VolumesStartingOnAKnownRunNeedNoRead) {
  constexpr size_t kFiles = 1000, kSize = 96;
  Bytes region(64 + kFiles * kSize, 0);
  PutVolumeHeader(region, 0, region.size(), 64);
  for (size_t i = 0; i < kFiles; ++i) {
    const size_t file = 64 + i * kSize, volume = file + 32;  // in the file's 72 data bytes
    PutFileHeader(region, file, kSize);
    PutVolumeHeader(region, volume, region.size() - volume, 64);
  }
  Walked walked = Walk(region);
  EXPECT_STATUS(walked.status, EFI_NOT_FOUND);
  EXPECT_LE(walked.reads, kFiles + 16);
}

// A run of equal Sizes is taken only as far as the budget reaches: a walk
// given too little gives up rather than read beyond it.
TEST(ExcludedVolumeWalkReads, RunsStayWithinTheBudget) {
  Bytes region(64 + 1000 * 48, 0);
  PutVolumeHeader(region, 0, region.size(), 64);
  for (size_t at = 64; at + 48 <= region.size(); at += 48) PutFileHeader(region, at, 48);
  for (UINT64 budget : {UINT64{10}, UINT64{101}, UINT64{999}}) {
    Walked walked = Walk(region, budget);
    EXPECT_STATUS(walked.status, EFI_ABORTED) << budget;
    EXPECT_EQ(walked.reads, budget);
  }
  EXPECT_STATUS(Walk(region, 1001).status, EFI_NOT_FOUND);
}

// Bytes with no volume signature in them cost no header read at all.
TEST(ExcludedVolumeWalkReads, BytesWithoutSignaturesCostNoRead) {
  std::mt19937_64 random(0xB17E5);
  Bytes region(256 * 1024);
  for (uint8_t &b : region) b = uint8_t(random());
  for (size_t at = 0; at + 64 <= region.size(); at += 16) {
    if (std::memcmp(region.data() + at + 40, "_FVH", 4) == 0) region[at + 40] = 0;
  }
  Walked walked = Walk(region);
  EXPECT_STATUS(walked.status, EFI_NOT_FOUND);
  EXPECT_EQ(walked.reads, 0u);
}

// ---- The sweep's working memory ----

// Scratch of exactly `size` bytes `misalignment` bytes past a 4-byte
// boundary, between canary bytes that the sweep must leave as they are.
class CanaryScratch {
 public:
  CanaryScratch(size_t size, size_t misalignment)
      : storage_(kGuard + misalignment + size + kGuard, kCanary),
        at_(kGuard + misalignment),
        size_(size) {}
  void *data() { return storage_.data() + at_; }
  bool CanariesIntact() const {
    for (size_t i = 0; i < storage_.size(); ++i) {
      if ((i < at_ || i >= at_ + size_) && storage_[i] != kCanary) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kGuard = 16;  // the vector's data is 16-byte aligned
  static constexpr uint8_t kCanary = 0xC5;
  Bytes storage_;
  size_t at_, size_;
};

// Volumes every 48 bytes to the region's end, each of HeaderLength 64
// (the next header's zero vector holds it): as many volumes as a region
// below 58 KiB can hold.
Bytes VolumesEvery48Bytes(size_t length) {
  Bytes region(length, 0);
  for (size_t at = 0; at + 64 <= length; at += 48) PutVolumeHeader(region, at, length - at, 64);
  return region;
}

// Regions where the sweep's records are used the most: one volume header
// filling the region, the densest tiling, volumes every 32 bytes (each
// one's HeaderLength is the next one's GUID, 0xE578, so FvLength must reach
// that far), and volumes every 48 bytes. Every alignment of the scratch,
// used within its size.
TEST(ExcludedVolumeSweepMemory, ScratchOfTheStatedSizeAtAnyAlignmentSuffices) {
  Bytes single(64, 0);
  PutVolumeHeader(single, 0, 64, 64);
  const Bytes tiled = host::TiledVolumeHeaders(4 << 20, 0xE578);
  const Bytes spaced = VolumesEvery48Bytes(8192);
  for (const Bytes *region : std::initializer_list<const Bytes *>{&single, &tiled, &spaced}) {
    for (size_t misalignment = 0; misalignment < 4; ++misalignment) {
      SCOPED_TRACE(testing::Message() << region->size() << " bytes, scratch at +" << misalignment);
      CanaryScratch scratch(ExcludedVolumeSweepScratchSize(region->size()), misalignment);
      ExcludedVolumeExtent volume{};
      EXPECT_STATUS(
          SweepExcludedVolumeCandidates(region->data(), region->size(), scratch.data(), &volume),
          EFI_NOT_FOUND);
      EXPECT_TRUE(scratch.CanariesIntact());
    }
  }
}

TEST(ExcludedVolumeSweepMemory, RegionsTooShortOrTooLongForTheSweep) {
  UINT8 bytes[63] = {};
  UINT32 scratch = 0;
  ExcludedVolumeExtent volume{};
  EXPECT_STATUS(SweepExcludedVolumeCandidates(bytes, sizeof bytes, &scratch, &volume),
                EFI_NOT_FOUND);
  // Offsets are 32-bit, and 0xFFFFFFFF means "no marker".
  EXPECT_GT(ExcludedVolumeSweepScratchSize(0xFFFFFFFEu), 0u);
  EXPECT_EQ(ExcludedVolumeSweepScratchSize(UINTN{0xFFFFFFFFu}), 0u);
}

// ---- LocateExcludedVolume's working memory ----

TEST(LocateExcludedVolume, NeedsARegionAndAnAnswer) {
  UINT8 byte = 0;
  ExcludedVolumeExtent volume{};
  EXPECT_STATUS(LocateExcludedVolume(nullptr, 4096, nullptr, 0, &volume), EFI_NOT_FOUND);
  EXPECT_STATUS(LocateExcludedVolume(&byte, 1, nullptr, 0, nullptr), EFI_NOT_FOUND);
}

// Chains that never meet, so that the walk's budget runs out; the marker on
// the odd tiles' chain, which the volume at 64 KiB + 64 holds.
Bytes SweptRegion() {
  Bytes region = host::InterleavedChainHeaders(256 * 1024, 128 * 1024);
  std::memcpy(region.data() + 192 * 1024 + 50, &gExcludedVolumeFileGuid, 16);
  return region;
}

// The sweep's fresh pages hold what it needs for the region (the dense
// volumes fill more than the last page's first bytes).
TEST(LocateExcludedVolume, FreshPagesHoldTheSweep) {
  for (size_t length : {size_t{8192}, size_t{12000}, size_t{40000}}) {
    SCOPED_TRACE(length);
    const Bytes region = VolumesEvery48Bytes(length);
    host::PeiFoundation foundation;
    ExcludedVolumeExtent volume{};
    EXPECT_STATUS(
        LocateExcludedVolumeWithBudget(region.data(), region.size(), nullptr, 0, 0, &volume),
        EFI_NOT_FOUND);
    EXPECT_EQ(foundation.Usage().pageAllocations, 1u);
    EXPECT_GE(foundation.Usage().pages * EFI_PAGE_SIZE, ExcludedVolumeScratchSize(length));
  }
}

// Once the walk gives up, the sweep decides in the caller's scratch, which
// it writes, and takes no pages.
TEST(LocateExcludedVolume, TheSweepWorksInTheCallersScratch) {
  const Bytes region = SweptRegion();
  host::PeiFoundation foundation;
  const size_t size = ExcludedVolumeScratchSize(region.size());
  Bytes scratch(size, 0xC5);
  ExcludedVolumeExtent volume{};
  ASSERT_STATUS(LocateExcludedVolume(region.data(), region.size(), scratch.data(), size, &volume),
                EFI_SUCCESS);
  EXPECT_NE(scratch, Bytes(size, 0xC5));
  EXPECT_EQ(foundation.Usage().pageAllocations, 0u);
}

// A caller's scratch too small for the sweep is not used: the sweep takes
// pages of its own. Without pages, the walk goes on to the same answer.
TEST(LocateExcludedVolume, ShortScratchOrNoPagesGiveTheSameAnswer) {
  const Bytes region = SweptRegion();
  ExcludedVolumeExtent expected{};
  {
    host::PeiFoundation foundation;
    ASSERT_STATUS(LocateExcludedVolume(region.data(), region.size(), nullptr, 0, &expected),
                  EFI_SUCCESS);
    EXPECT_EQ(foundation.Usage().pageAllocations, 1u);  // the walk gave up: the sweep decided
  }
  {
    host::PeiFoundation foundation;
    CanaryScratch shortScratch(ExcludedVolumeScratchSize(region.size()) - 1, 0);
    ExcludedVolumeExtent volume{};
    ASSERT_STATUS(LocateExcludedVolume(region.data(), region.size(), shortScratch.data(),
                                       ExcludedVolumeScratchSize(region.size()) - 1, &volume),
                  EFI_SUCCESS);
    EXPECT_EQ(volume.Offset, expected.Offset);
    EXPECT_EQ(volume.Length, expected.Length);
    EXPECT_EQ(foundation.Usage().pageAllocations, 1u);
    EXPECT_TRUE(shortScratch.CanariesIntact());
  }
  {
    host::PeiFoundation foundation;
    foundation.SetPageBudget(0);
    ExcludedVolumeExtent volume{};
    ASSERT_STATUS(LocateExcludedVolume(region.data(), region.size(), nullptr, 0, &volume),
                  EFI_SUCCESS);
    EXPECT_EQ(volume.Offset, expected.Offset);
    EXPECT_EQ(volume.Length, expected.Length);
    EXPECT_EQ(foundation.Usage().pageAllocations, 0u);
  }
}

}  // namespace
