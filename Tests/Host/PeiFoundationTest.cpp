// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "Host/PeiFoundation.h"
#include "Host/VolumeBuilder.h"
#include "Tests/Support/FaultInjection.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;
using host::FfsFile;
using host::RawFile;
using host::VolumeBuilder;

// ---- Shadow dispatch ----

struct EntryLog {
  // Counts the calls and is also the index of the next free slot in registration.
  int calls = 0;
  // One slot for each call in call order; two are enough because a module is entered at most
  // twice, once before and once after shadowing.
  EFI_STATUS registration[2] = {};
};
// A global because the entry point is a plain function with no context argument. Each test that
// dispatches RecordingEntry clears it first, or calls from the previous test would shift the
// slots.
EntryLog gLog;

// Asks for shadowing on every call and turns the answer into its own return status. When
// registration works, the first call returns EFI_SUCCESS; the second is told EFI_ALREADY_STARTED,
// which counts as an error, and returns EFI_UNSUPPORTED. The two results differ, so a test can
// tell which call a DispatchResult field came from.
EFI_STATUS EFIAPI RecordingEntry(EFI_PEI_FILE_HANDLE file, CONST EFI_PEI_SERVICES **services) {
  EFI_STATUS status = (*services)->RegisterForShadow(file);
  gLog.registration[gLog.calls++] = status;
  return EfiIsError(status) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

TEST(PeiFoundationDispatch, ShadowingCallsTheEntryAgainFromMemory) {
  gLog = {};
  host::PeiFoundation foundation;
  host::DispatchResult result = foundation.DispatchPeim(RecordingEntry);
  // Fatal on mismatch, since the checks below read both slots.
  ASSERT_EQ(gLog.calls, 2);
  EXPECT_STATUS(gLog.registration[0], EFI_SUCCESS);
  EXPECT_STATUS(gLog.registration[1], EFI_ALREADY_STARTED);
  EXPECT_STATUS(result.firstCall, EFI_SUCCESS);
  // Must hold before the dereference below, as reading an empty optional is undefined.
  ASSERT_TRUE(result.secondCall.has_value());
  EXPECT_STATUS(*result.secondCall, EFI_UNSUPPORTED);
}

TEST(PeiFoundationDispatch, FailedRegistrationMeansOneCall) {
  gLog = {};
  host::PeiFoundation foundation;
  // Registration now fails on the first call, so the foundation has no reason to enter the module
  // again and secondCall stays empty.
  foundation.SetShadowMode(host::ShadowMode::kRegistrationFails);
  host::DispatchResult result = foundation.DispatchPeim(RecordingEntry);
  EXPECT_EQ(gLog.calls, 1);
  EXPECT_TRUE(EfiIsError(gLog.registration[0]));
  // EFI_ALREADY_STARTED would tell a module that it is already running from memory, so an injected
  // failure must use some other error.
  EXPECT_NE(gLog.registration[0], EFI_ALREADY_STARTED);
  EXPECT_FALSE(result.secondCall.has_value());
}

TEST(PeiFoundationServices, UnusedServicesAreUnsupported) {
  host::PeiFoundation foundation;
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  EFI_BOOT_MODE mode;
  VOID *hob;
  EXPECT_STATUS((*services)->GetBootMode(services, &mode), EFI_UNSUPPORTED);
  EXPECT_STATUS((*services)->GetHobList(services, &hob), EFI_UNSUPPORTED);
  EXPECT_STATUS((*services)->InstallPeiMemory(services, 0, 0), EFI_UNSUPPORTED);
  // This service takes no services pointer. Null for both arguments is fine here because the
  // expected answer does not depend on them.
  EXPECT_STATUS((*services)->FfsGetVolumeInfo(nullptr, nullptr), EFI_UNSUPPORTED);
}

// ---- PPI database ----

TEST(PeiFoundationPpi, InstalledPpisAreLocatedByGuidAndInstance) {
  host::PeiFoundation foundation;
  static EFI_GUID guid = host::MakeGuid(1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11});
  static int first = 1, second = 2;
  // InstallPpi is given no count: the list ends at the entry carrying the TERMINATE_LIST flag, so
  // that flag belongs on the last entry only.
  static const EFI_PEI_PPI_DESCRIPTOR list[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &guid, &first},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guid, &second}};
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  ASSERT_STATUS((*services)->InstallPpi(services, list), EFI_SUCCESS);
  VOID *ppi = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  // Instances count from 0 in installation order among PPIs of the same GUID, so instance 1 is the
  // second entry.
  ASSERT_STATUS((*services)->LocatePpi(services, &guid, 1, &descriptor, &ppi), EFI_SUCCESS);
  EXPECT_EQ(ppi, &second);
  // The caller's own entry comes back, not a copy. A descriptor list therefore has to stay alive
  // and in place for as long as its PPIs can be located.
  EXPECT_EQ(descriptor, &list[1]);
  // Only instances 0 and 1 exist. The descriptor output is optional and may be null.
  EXPECT_STATUS((*services)->LocatePpi(services, &guid, 2, nullptr, &ppi), EFI_NOT_FOUND);

  // The entry ends the list properly but lacks the PPI flag. It must be refused without being
  // added, so the count below stays at 2.
  static const EFI_PEI_PPI_DESCRIPTOR notPpi[] = {
      {EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guid, &first}};
  EXPECT_STATUS((*services)->InstallPpi(services, notPpi), EFI_INVALID_PARAMETER);
  EXPECT_EQ(foundation.InstalledPpiCount(), 2u);
}

// ---- Memory ----

TEST(PeiFoundationMemory, CountsBudgetsCapsAndInjectedFailures) {
  host::PeiFoundation foundation;
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  VOID *buffer = nullptr;
  // The limit for a single allocation is inclusive: exactly the limit succeeds and one byte more
  // fails.
  EXPECT_STATUS((*services)->AllocatePool(services, host::kDefaultPoolAllocationLimit, &buffer),
                EFI_SUCCESS);
  EXPECT_STATUS((*services)->AllocatePool(services, host::kDefaultPoolAllocationLimit + 1, &buffer),
                EFI_OUT_OF_RESOURCES);
  // The budget covers all pool bytes granted so far, not just later ones. The limit is already
  // used up by the first allocation, so 10 bytes remain: 11 are refused, and that refusal takes
  // nothing from the 10 that are then granted.
  foundation.SetPoolBudget(host::kDefaultPoolAllocationLimit + 10);
  EXPECT_STATUS((*services)->AllocatePool(services, 11, &buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_STATUS((*services)->AllocatePool(services, 10, &buffer), EFI_SUCCESS);

  EFI_PHYSICAL_ADDRESS address = 0;
  test_support::FaultInjector faults(foundation);
  // The count starts here, so the earlier pool calls do not matter: the first page request passes,
  // the second fails, and the third passes again because the fault strikes once.
  faults.FailNthAllocation(2);
  EXPECT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 1, &address),
                EFI_SUCCESS);
  EXPECT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 1, &address),
                EFI_OUT_OF_RESOURCES);
  EXPECT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 1, &address),
                EFI_SUCCESS);
  // Zero pages is a bad argument rather than a shortage, so it gets a different status from the
  // injected failure.
  EXPECT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 0, &address),
                EFI_INVALID_PARAMETER);

  // Only granted requests are counted. Pool: the limit and then 10 bytes, two allocations. Pages:
  // the first and third requests, one page each.
  host::MemoryUsage usage = foundation.Usage();
  EXPECT_EQ(usage.poolAllocations, 2u);
  EXPECT_EQ(usage.poolBytes, host::kDefaultPoolAllocationLimit + 10);
  EXPECT_EQ(usage.pageAllocations, 2u);
  EXPECT_EQ(usage.pages, 2u);
}

TEST(PeiFoundationMemory, PagesComeFromAGivenRegionInOrderUntilItIsUsedUp) {
  host::PeiFoundation foundation;
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  // Page alignment is required of a region, as the refusal at the end of this test shows. Three
  // pages allow a grant of two, a refusal and a last grant of one.
  alignas(EFI_PAGE_SIZE) static uint8_t region[3 * EFI_PAGE_SIZE];
  foundation.UsePageRegion(region, sizeof(region));
  EFI_PHYSICAL_ADDRESS first = 0, second = 0;
  ASSERT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 2, &first), EFI_SUCCESS);
  EXPECT_EQ(first, reinterpret_cast<uintptr_t>(region));
  EXPECT_EQ(region[0], 0xA5);  // new memory is still filled
  // One page is left, so two do not fit. The refusal must not use up that page, which the next
  // request takes.
  EXPECT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 2, &second),
                EFI_OUT_OF_RESOURCES);
  ASSERT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 1, &second), EFI_SUCCESS);
  EXPECT_EQ(second, first + 2 * EFI_PAGE_SIZE);

  // Given again, the region starts over, and its earlier grants end; a
  // misaligned one is refused.
  foundation.UsePageRegion(region, sizeof(region));
  EXPECT_STATUS((*services)->FreePages(services, first, 2), EFI_NOT_FOUND);
  // All three pages are available again, although three had been granted before the region was
  // reset.
  ASSERT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 3, &second), EFI_SUCCESS);
  EXPECT_EQ(second, first);
  EXPECT_THROW(foundation.UsePageRegion(region + 1, EFI_PAGE_SIZE), std::invalid_argument);
  // Grants of 2, 1 and 3 pages: restarting the region does not reset the usage counters.
  EXPECT_EQ(foundation.Usage().pages, 6u);
}

// A benchmark run gives back what it allocated: the blocks before the mark
// stay usable (under ASan a wrong free is a use-after-free below), and a
// run's repeated allocations no longer add up.
TEST(PeiFoundationMemory, BlocksAfterAMarkAreReleasedAndTheRestKept) {
  host::PeiFoundation foundation;
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  VOID *kept = nullptr, *pool = nullptr;
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_STATUS((*services)->AllocatePool(services, 64, &kept), EFI_SUCCESS);
  // The mark is a count of the blocks held, with pool and page blocks counted alike, so the two
  // allocations below raise it by 2.
  const size_t mark = foundation.HostMemoryMark();
  ASSERT_STATUS((*services)->AllocatePool(services, 64, &pool), EFI_SUCCESS);
  ASSERT_STATUS((*services)->AllocatePages(services, EfiBootServicesData, 1, &pages), EFI_SUCCESS);
  EXPECT_EQ(foundation.HostMemoryMark(), mark + 2);
  foundation.ReleaseHostMemorySince(mark);
  EXPECT_EQ(foundation.HostMemoryMark(), mark);
  EXPECT_STATUS((*services)->FreePages(services, pages, 1), EFI_NOT_FOUND);  // its grant went too
  std::memset(kept, 0x5A, 64);
  EXPECT_EQ(static_cast<uint8_t *>(kept)[63], 0x5A);
  EXPECT_EQ(foundation.Usage().poolAllocations, 2u);  // the counters go on counting
}

// ---- Firmware volumes and files ----

const EFI_GUID kA = host::MakeGuid(0xA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1});
const EFI_GUID kB = host::MakeGuid(0xB, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2});
const EFI_GUID kC = host::MakeGuid(0xC, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3});

// Collects the names of the files of one type, in volume order. A null file handle starts the walk
// and each call replaces it with the next file. Any status but success ends the loop, so a corrupt
// file and the end of the volume look the same here: the result is the files found up to that
// point.
std::vector<EFI_GUID> WalkNames(host::PeiFoundation &foundation, EFI_PEI_FV_HANDLE volume,
                                EFI_FV_FILETYPE type) {
  std::vector<EFI_GUID> names;
  EFI_PEI_FILE_HANDLE file = nullptr;
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  while ((*services)->FfsFindNextFile(services, type, volume, &file) == EFI_SUCCESS) {
    // Files are aligned to 8 bytes from the volume's start. Checking the address itself also
    // requires the foundation to hold the volume at an 8-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(file) % 8, 0u);
    names.push_back(static_cast<EFI_FFS_FILE_HEADER *>(file)->Name);
  }
  return names;
}

// The sizes are compared first because this form of std::equal reads as many elements from b as a
// has.
bool Same(const std::vector<EFI_GUID> &a, const std::vector<EFI_GUID> &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), host::SameGuid);
}

struct WalkCase {
  const char *name;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }
  // The value of an erased flash bit. With true, file state bits are stored inverted.
  bool erasePolarity;
  // Places an extended header between the volume header and the first file, so the walk must start
  // after it.
  bool extendedHeader;
  bool fileSystem3;  // large files are files only there
};

class FileWalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(FileWalkTest, HonoursAlignmentStateTypeAndPadFiles) {
  const WalkCase &c = GetParam();
  FfsFile deleted = RawFile(kC, Bytes(5, 1));
  // State is set in logical form; the builder inverts it where the erase polarity asks for it.
  deleted.state |= EFI_FILE_DELETED;
  // An interrupted write: only the header was begun, so its size cannot be
  // trusted and the walk steps over the header alone.
  FfsFile constructing = RawFile(kC, {});
  constructing.state = EFI_FILE_HEADER_CONSTRUCTION;
  FfsFile updating = RawFile(kB, Bytes(3, 1));
  // A file marked for update is still valid until its replacement is complete, so the walks below
  // must return kB.
  updating.state |= EFI_FILE_MARKED_FOR_UPDATE;
  FfsFile peim = RawFile(kC, Bytes(9, 2));
  peim.type = EFI_FV_FILETYPE_PEIM;
  FfsFile large = RawFile(kA, Bytes(33, 4));
  // The flag selects the large header format even though the data is only 33 bytes, which keeps
  // the volume small.
  large.largeFile = true;
  FfsFile noChecksum = RawFile(kC, Bytes(1, 9));
  // The header then carries the fixed checksum value instead of a sum over the data, and the walk
  // must accept it.
  noChecksum.dataChecksum = false;

  VolumeBuilder builder;
  builder.SetErasePolarity(c.erasePolarity);
  // kB here names the volume, not a file, so it must not add a second kB to the results.
  if (c.extendedHeader) builder.SetExtendedHeaderName(kB);
  if (c.fileSystem3) builder.SetFileSystemGuid(host::kFirmwareFileSystem3Guid);
  builder
      .AddFile(RawFile(kA, Bytes(1, 1)))  // odd sizes force alignment gaps
      .AddFile(deleted)
      .AddPadFile(40)
      .AddFile(updating)
      .AddFile(peim)
      .AddFile(large)
      .AddFile(noChecksum)
      .AddFile(constructing);
  host::PeiFoundation foundation;
  EFI_PEI_FV_HANDLE volume = foundation.AddVolume(builder.Build());

  if (c.fileSystem3) {
    EXPECT_TRUE(Same(WalkNames(foundation, volume, EFI_FV_FILETYPE_RAW), {kA, kB, kA, kC}));
    EXPECT_TRUE(Same(WalkNames(foundation, volume, EFI_FV_FILETYPE_ALL), {kA, kB, kC, kA, kC}));
  } else {
    // The large file is left out here, but the walk must still step over it correctly: the last kC
    // lies behind it.
    EXPECT_TRUE(Same(WalkNames(foundation, volume, EFI_FV_FILETYPE_RAW), {kA, kB, kC}));
    EXPECT_TRUE(Same(WalkNames(foundation, volume, EFI_FV_FILETYPE_ALL), {kA, kB, kC, kC}));
  }
  EXPECT_TRUE(Same(WalkNames(foundation, volume, EFI_FV_FILETYPE_PEIM), {kC}));
  // Pad files are missing from the ALL results above and appear only when asked for by type. The
  // count of 1 also shows that alignment gaps are not taken for pad files.
  EXPECT_EQ(WalkNames(foundation, volume, EFI_FV_FILETYPE_FFS_PAD).size(), 1u);
}

// The first case is the base, and each of the others changes exactly one flag of it.
INSTANTIATE_TEST_SUITE_P(Polarities, FileWalkTest,
                         testing::Values(WalkCase{"ErasePolarity1", true, false, false},
                                         WalkCase{"ErasePolarity0", false, false, false},
                                         WalkCase{"ExtendedHeader", true, true, false},
                                         WalkCase{"FileSystem3", true, false, true}),
                         [](const auto &p) { return std::string(p.param.name); });

// With a bad header checksum the size field cannot be relied on to find the next file, so the walk
// stops and the intact kC behind it is not reached.
TEST(FileWalk, CorruptHeaderChecksumEndsTheWalk) {
  FfsFile bad = RawFile(kB, Bytes(8, 0));
  bad.corruptHeaderChecksum = true;
  host::PeiFoundation foundation;
  EFI_PEI_FV_HANDLE volume = foundation.AddVolume(
      VolumeBuilder().AddFile(RawFile(kA, {})).AddFile(bad).AddFile(RawFile(kC, {})).Build());
  EXPECT_TRUE(Same(WalkNames(foundation, volume, EFI_FV_FILETYPE_RAW), {kA}));
}

TEST(FileWalk, DataNoLongerMatchingItsChecksumEndsTheWalk) {
  host::PeiFoundation foundation;
  // The file for kA is a bare 24-byte header and needs no padding, so the offset changed below is
  // the volume header, kA, kB's own header and then byte 5 of kB's data. Flipping one bit always
  // changes an 8-bit sum.
  Bytes volume = VolumeBuilder()
                     .AddFile(RawFile(kA, {}))
                     .AddFile(RawFile(kB, Bytes(40, 3)))
                     .AddFile(RawFile(kC, {}))
                     .Build();
  // The second file's data changes after the fact, as when an XIP image is
  // relocated in place.
  volume[host::kBuiltVolumeHeaderLength + 24 + 24 + 5] ^= 0x10;
  EFI_PEI_FV_HANDLE handle = foundation.AddVolume(volume);
  EXPECT_TRUE(Same(WalkNames(foundation, handle, EFI_FV_FILETYPE_RAW), {kA}));
}

// An extended header whose size puts the first file beyond the volume: no
// file at all. In a 32-bit size_t, ExtHeaderOffset (0x48) + ExtHeaderSize
// wraps: to offsets inside the volume header, or, for 0xFFFFFFA8, to 16
// bytes before the volume. The volume lies in place here after 16 bytes
// that, with its own first 8 (the ZeroVector, which nothing checks), form a
// valid RAW file header: a walk that wrapped would hand that file out.
TEST(FileWalk, ExtendedHeaderSizeBeyondTheVolumeHoldsNoFile) {
  // Added to 0x48 in 32 bits, the first four give 0xFFFFFFF0 (16 bytes before the volume), 0, 0x40
  // and 0x47, which aligns up to 0x48. The last does not wrap and is simply too large.
  for (uint32_t extSize : {0xFFFFFFA8u, 0xFFFFFFB8u, 0xFFFFFFF8u, 0xFFFFFFFFu, 0x10000u}) {
    Bytes volume = VolumeBuilder().SetExtendedHeaderName(kB).AddFile(RawFile(kA, {})).Build();
    uint16_t extOffset = 0;
    std::memcpy(&extOffset, volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset),
                sizeof extOffset);
    ASSERT_EQ(extOffset, 0x48u);
    std::memcpy(volume.data() + extOffset + offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize),
                &extSize, sizeof extSize);
    // The decoy: name kC before the volume; then checksum, 0xAA, RAW, no
    // attributes, size 24 and the DATA_VALID state of erase polarity 1.
    std::vector<uint64_t> storage(2 + (volume.size() + 7) / 8, 0);
    // Storage made of 64-bit words keeps the volume 8-byte aligned; its first two words are the 16
    // bytes in front of the volume.
    uint8_t *bytes = reinterpret_cast<uint8_t *>(storage.data());
    std::memcpy(bytes, &kC, sizeof kC);
    const uint8_t tail[8] = {0, 0xAA, EFI_FV_FILETYPE_RAW, 0, 24, 0, 0, 0xF8};
    std::memcpy(volume.data(), tail, sizeof tail);
    uint8_t sum = 0;
    for (size_t i = 0; i < 16; ++i) sum = uint8_t(sum + bytes[i]);
    // Bytes 1 and 7, the data checksum and the state, count as zero in a header checksum, and byte
    // 0 is the value being solved for.
    for (size_t i : {2, 3, 4, 5, 6}) sum = uint8_t(sum + tail[i]);
    // Makes the header bytes add up to 0 modulo 256; a sum of 0 gives 0x100, which the cast turns
    // into 0.
    volume[0] = uint8_t(0x100 - sum);
    std::memcpy(bytes + 16, volume.data(), volume.size());
    host::PeiFoundation foundation;
    // Only a volume used in place keeps the decoy in front of it; a copy would leave those 16
    // bytes behind. The storage is declared before the foundation and so outlives it.
    EFI_PEI_FV_HANDLE handle = foundation.AddVolumeInPlace(bytes + 16, volume.size());
    EXPECT_TRUE(WalkNames(foundation, handle, EFI_FV_FILETYPE_ALL).empty()) << extSize;
  }
}

// The bytes are a well-formed volume, but it was never added: a handle counts only if the
// foundation gave it out.
TEST(FileWalk, UnknownVolumeHandleFindsNothing) {
  host::PeiFoundation foundation;
  Bytes volume = VolumeBuilder().AddFile(RawFile(kA, {})).Build();
  EXPECT_TRUE(WalkNames(foundation, volume.data(), EFI_FV_FILETYPE_ALL).empty());
}

TEST(Volumes, FoundByInstanceAndFromAnImageFile) {
  Bytes first = VolumeBuilder().AddFile(RawFile(kA, {})).Build();
  // The larger minimum gives the two volumes different lengths, so the search has to advance by
  // each volume's own length.
  Bytes second = VolumeBuilder().AddFile(RawFile(kB, {})).SetMinimumLength(0x3000).Build();
  Bytes broken = first;
  broken[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 1;  // not counted
  // Layout: 0x100 bytes of erased flash, first, 0x28 zero bytes, second,
  // then a volume whose header checksum is wrong.
  const size_t secondAt = 0x100 + first.size() + 0x28;
  // The 0x28 gap puts the second volume on a multiple of 8 that is not a multiple of 16, so a
  // search in coarser steps would miss it.
  Bytes image(secondAt + second.size() + broken.size(), 0x00);
  std::fill_n(image.begin(), 0x100, 0xFF);
  std::copy(first.begin(), first.end(), image.begin() + 0x100);
  std::copy(second.begin(), second.end(), image.begin() + std::ptrdiff_t(secondAt));
  std::copy(broken.begin(), broken.end(), image.begin() + std::ptrdiff_t(secondAt + second.size()));

  host::PeiFoundation foundation;
  EXPECT_EQ(foundation.AddVolumesFromImage(image), 2u);
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  EFI_PEI_FV_HANDLE handle = nullptr;
  ASSERT_STATUS((*services)->FfsFindNextVolume(services, 1, &handle), EFI_SUCCESS);
  EXPECT_TRUE(Same(WalkNames(foundation, handle, EFI_FV_FILETYPE_ALL), {kB}));
  // Instances 0 and 1 are the good volumes; the broken one must not turn up as a third.
  EXPECT_STATUS((*services)->FfsFindNextVolume(services, 2, &handle), EFI_NOT_FOUND);
}

}  // namespace
