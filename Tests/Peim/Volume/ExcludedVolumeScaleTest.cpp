// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume scan on regions built to make the rule's walk
// quadratic: every 32 or 64 bytes a volume header whose file chain runs
// through the rest of the region. Walked candidate by candidate, 4 MiB takes about
// 14 s on the 64-bit host (minutes under the sanitizers); this program's
// CTest timeout is far below that, so a scan that is not linear fails here.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/ExcludedVolumeScan.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;

constexpr size_t kMiB = size_t{1} << 20;

// Headers tiled every 32 bytes: each volume's chain joins the previous
// one's, so the walk that remembers the previous chain decides every volume
// with a few reads and needs no working memory.
TEST(ExcludedVolumeScale, JoinedChainsAreWalkedWithoutWorkingMemory) {
  host::PeiFoundation foundation;
  const Bytes tiled = host::TiledVolumeHeaders(4 * kMiB, 2 * kMiB);
  Bytes region = tiled;
  EXPECT_STATUS(BlankExcludedVolume(region.data(), region.size()), EFI_NOT_FOUND);
  EXPECT_EQ(region, tiled);
  EXPECT_EQ(foundation.Usage().pageAllocations, 0u);
}

// Two chains that never meet, consecutive volumes on different ones: the
// walk spends its budget and the sweep (in pages of its own) decides.
TEST(ExcludedVolumeScale, ChainsThatNeverMeetAreSwept) {
  host::PeiFoundation foundation;
  const Bytes interleaved = host::InterleavedChainHeaders(4 * kMiB, 2 * kMiB);
  Bytes region = interleaved;
  EXPECT_STATUS(BlankExcludedVolume(region.data(), region.size()), EFI_NOT_FOUND);
  EXPECT_EQ(region, interleaved);
  EXPECT_EQ(foundation.Usage().pageAllocations, 1u);
}

// A marker on the chains that a volume reaches inside its own 2 MiB only
// when it starts above 1 MiB: every volume before it walks nearly 2 MiB.
struct LateMarkerCase {
  const char *name;
  Bytes (*build)(size_t, uint64_t);
  size_t marker;    // where the marker's header lies
  size_t excluded;  // the first volume that reaches it in time
  uint64_t fvLength = 2 * kMiB;
};

class LateMarkerTest : public testing::TestWithParam<LateMarkerCase> {};

TEST_P(LateMarkerTest, FirstVolumeReachingTheMarkerIsBlanked) {
  const LateMarkerCase &c = GetParam();
  host::PeiFoundation foundation;
  Bytes region = c.build(4 * kMiB, c.fvLength);
  std::memcpy(region.data() + c.marker, &gExcludedVolumeFileGuid, 16);
  Bytes expected = region;
  std::fill_n(expected.begin() + std::ptrdiff_t(c.excluded), c.fvLength, 0xFF);
  EXPECT_STATUS(BlankExcludedVolume(region.data(), region.size()), EFI_SUCCESS);
  EXPECT_EQ(region, expected);
}

// Joined: a volume at o reaches 3 MiB + 24 in time when o >= 1 MiB + 48;
// with 48 bytes more FvLength, the volume at 1 MiB holds the marker's header
// up to its last byte. Interleaved: the marker's chain runs through the even
// tiles, which the volumes of odd tiles start on; in time from 1 MiB + 74 on.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateMarkerTest,
    testing::Values(LateMarkerCase{"Joined", host::TiledVolumeHeaders, 3 * kMiB + 24, kMiB + 64},
                    LateMarkerCase{"JoinedExactFit", host::TiledVolumeHeaders, 3 * kMiB + 24, kMiB,
                                   2 * kMiB + 48},
                    LateMarkerCase{"Interleaved", host::InterleavedChainHeaders, 3 * kMiB + 50,
                                   kMiB + 192}),
    [](const auto &p) { return std::string(p.param.name); });

// The whole service on such an image: refused, restored, in linear time,
// and without pages beyond the backup (the scan works in the backup pages
// before the copy).
struct ScaleImage {
  const char *name;
  Bytes (*build)(size_t, uint64_t);
};

class VerifyScaleTest : public testing::TestWithParam<ScaleImage> {};

TEST_P(VerifyScaleTest, RefusesTiledImageWithoutExtraPages) {
  host::PeiFoundation foundation;
  host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
  foundation.AddVolume(host::VolumeBuilder()
                           .AddFile(host::RawFile(gImageSigningKeyFileGuid, key.Modulus()))
                           .Build());
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  ASSERT_NE(ppi, nullptr);
  Bytes buffer = GetParam().build(4 * kMiB, 2 * kMiB);
  buffer.resize(buffer.size() + 256, 0x11);  // a plain-layout "signature"
  // The default form by name, whatever form the build ships: its backup
  // pages are the scan's working memory.
  const FLASH_IMAGE_VERIFY_PPI withBackup = {VerifyWithBackup};
  host::VerifyOutcome outcome = host::CallVerify(foundation, withBackup, buffer);
  EXPECT_STATUS(outcome.status, EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(outcome.bufferRestored);
  EXPECT_EQ(outcome.consumed.pageAllocations, 1u);
  EXPECT_EQ(outcome.consumed.pages, 4 * kMiB / EFI_PAGE_SIZE + 1);
}

INSTANTIATE_TEST_SUITE_P(Images, VerifyScaleTest,
                         testing::Values(ScaleImage{"Tiled", host::TiledVolumeHeaders},
                                         ScaleImage{"Interleaved", host::InterleavedChainHeaders}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- Regions of 4 GiB and more (64-bit hosts: flashtool verifying a file) ----

// `length` bytes of zeros that cost no memory until written: an anonymous
// private mapping, read through the shared zero page.
class SparseRegion {
 public:
  explicit SparseRegion(size_t length) : length_(length) {
    void *at = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    bytes_ = at == MAP_FAILED ? nullptr : static_cast<UINT8 *>(at);
  }
  ~SparseRegion() {
    if (bytes_ != nullptr) munmap(bytes_, length_);
  }
  UINT8 *data() { return bytes_; }
  size_t size() const { return length_; }

 private:
  UINT8 *bytes_;
  size_t length_;
};

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
// 4 GiB and a page; only built into a region on 64-bit hosts.
constexpr size_t kPastFourGiB = static_cast<size_t>(kFourGiB + 4096);

// A marked volume at the region's start claiming `fvLength` bytes: the
// marker is its first file.
void PutMarkedVolume(UINT8 *region, uint64_t fvLength) {
  Bytes volume = host::VolumeBuilder().AddFile(host::RawFile(gExcludedVolumeFileGuid, {})).Build();
  std::memcpy(volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), &fvLength, 8);
  std::memcpy(region, volume.data(), volume.size());
}

// FvLength must be below 4 GiB: 2^32 - 1 bytes is a volume, 2^32 bytes is
// none (the region is then walked to its end, 4 GiB of zeros).
TEST(ExcludedVolumeFourGiB, VolumesReachJustBelowFourGiB) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "a 32-bit address space holds no such region";
  SparseRegion region(kPastFourGiB);
  ASSERT_NE(region.data(), nullptr);
  host::PeiFoundation foundation;
  PutMarkedVolume(region.data(), kFourGiB - 1);
  ExcludedVolumeExtent volume{};
  ASSERT_STATUS(LocateExcludedVolume(region.data(), region.size(), nullptr, 0, &volume),
                EFI_SUCCESS);
  EXPECT_EQ(volume.Offset, 0u);
  EXPECT_EQ(uint64_t(volume.Length), kFourGiB - 1);
  PutMarkedVolume(region.data(), kFourGiB);
  EXPECT_STATUS(LocateExcludedVolume(region.data(), region.size(), nullptr, 0, &volume),
                EFI_NOT_FOUND);
}

// A region the sweep cannot take (its offsets would not fit in 32 bits):
// once the walk's budget is spent, the walk goes on alone, taking no pages.
TEST(ExcludedVolumeFourGiB, RegionsTooLongForTheSweepAreWalkedToTheEnd) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "a 32-bit address space holds no such region";
  SparseRegion region(kPastFourGiB);
  ASSERT_NE(region.data(), nullptr);
  const Bytes chains = host::InterleavedChainHeaders(64 * 1024, 32 * 1024);
  std::memcpy(region.data(), chains.data(), chains.size());
  host::PeiFoundation foundation;
  ExcludedVolumeExtent volume{};
  EXPECT_STATUS(
      LocateExcludedVolumeWithBudget(region.data(), region.size(), nullptr, 0, 0, &volume),
      EFI_NOT_FOUND);
  EXPECT_EQ(foundation.Usage().pageAllocations, 0u);
}

}  // namespace
