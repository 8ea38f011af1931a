// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume scan against the rule's reference model on regions
// built to reach the scan's shortcuts: chains that join one another
// (tiled), chains that never meet (interleaved) and volumes of many files of
// one Size, each with markers, names that begin or end as the marker's,
// changed Sizes, cleared signatures and header lengths laid on top. Every
// form of the scan must select what the model selects and write nothing:
// the walk without a budget, the walk as LocateExcludedVolume budgets it,
// the walk cut short at a random point, and the sweep on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Volume/ExcludedVolumeScan.h"
#include "Tests/Support/ExcludedVolumeModel.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;

constexpr EFI_GUID kOtherFile = {0x2B7C4E10, 0x9A1D, 0x4C35, {1, 3, 5, 7, 9, 11, 13, 15}};

// The marker's name with one byte changed: a name that begins as the
// marker's when the byte is past the first four.
EFI_GUID NearMarker(std::mt19937_64 &random) {
  EFI_GUID name = gExcludedVolumeFileGuid;
  reinterpret_cast<uint8_t *>(&name)[random() % 16] ^= uint8_t(1 + random() % 255);
  return name;
}

// Lays one change over the file header at `at` (which must leave room for
// 24 bytes): the marker's name or one near it, or another Size.
void Perturb(Bytes &region, size_t at, std::mt19937_64 &random) {
  uint8_t *header = region.data() + at;
  switch (random() % 4) {
    case 0:
      std::memcpy(header, &gExcludedVolumeFileGuid, 16);
      break;
    case 1: {
      EFI_GUID near = NearMarker(random);
      std::memcpy(header, &near, 16);
      break;
    }
    default: {
      // Among them the Sizes of the runs with a bit of the third byte set.
      constexpr uint32_t kSizes[] = {0, 16, 24, 40, 64, 96, 128, 0x10020, 0x10080, 0xFFFFFF};
      std::memcpy(header + offsetof(EFI_FFS_FILE_HEADER, Size), &kSizes[random() % 10], 3);
      break;
    }
  }
}

// Changes to volume headers: a cleared signature or another header length.
void PerturbVolumeHeader(Bytes &region, size_t at, std::mt19937_64 &random) {
  uint8_t *header = region.data() + at;
  if (random() % 2 == 0) {
    header[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)] = 0;
  } else {
    uint16_t headerLength = uint16_t(64 + random() % 512);
    std::memcpy(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), &headerLength, 2);
  }
}

// Volume headers every `tile` bytes whose chains step by `tile` (or twice
// that) through the region from `firstFile`, with changes on the chains
// and on the headers.
Bytes PerturbedTiling(Bytes region, size_t tile, size_t firstFile, std::mt19937_64 &random) {
  for (int n = int(random() % 8); n > 0; --n) {
    size_t at = firstFile + (random() % ((region.size() - firstFile) / tile)) * tile;
    if (at + 24 <= region.size()) Perturb(region, at, random);
  }
  for (int n = int(random() % 3); n > 0; --n) {
    size_t at = (random() % (region.size() / tile)) * tile;
    if (at + 64 <= region.size()) PerturbVolumeHeader(region, at, random);
  }
  return region;
}

Bytes Tiled(std::mt19937_64 &random) {
  // The tiled headers' HeaderLength is 0xE578: the region must be larger.
  size_t length = (64 << 10) + 32 * (random() % 1024);
  uint64_t fvLength = 0xE578 + 64 + random() % (length - 0xE578 - 64);
  return PerturbedTiling(host::TiledVolumeHeaders(length, fvLength), 32, 0xE578, random);
}

Bytes Interleaved(std::mt19937_64 &random) {
  size_t length = 4096 + 64 * (random() % 256);
  uint64_t fvLength = 128 + random() % (length - 128);
  return PerturbedTiling(host::InterleavedChainHeaders(length, fvLength), 64, 64 + 50, random);
}

// A few volumes of runs of equal-size files (now and then the marker or a
// name near it among them), one after another, then a few bytes changed.
Bytes VolumesOfRuns(std::mt19937_64 &random) {
  Bytes region;
  for (int volumes = 1 + int(random() % 3); volumes > 0; --volumes) {
    host::VolumeBuilder volume;
    for (int runs = 1 + int(random() % 4); runs > 0; --runs) {
      Bytes data(8 * (random() % 12), 0x5A);
      for (int files = 1 + int(random() % 40); files > 0; --files) {
        unsigned pick = unsigned(random() % 64);
        EFI_GUID name = pick == 0  ? gExcludedVolumeFileGuid
                        : pick < 4 ? NearMarker(random)
                                   : kOtherFile;
        volume.AddFile(host::RawFile(name, data));
      }
    }
    if (random() % 2 == 0) volume.SetMinimumLength(region.size() % 4096 + 4096);
    Bytes built = volume.Build();
    region.insert(region.end(), built.begin(), built.end());
  }
  for (int n = int(random() % 3); n > 0; --n) region[random() % region.size()] = uint8_t(random());
  return region;
}

struct Generator {
  const char *name;
  Bytes (*build)(std::mt19937_64 &);
  int regions;
};

class ExcludedVolumeDifferentialTest : public testing::TestWithParam<Generator> {};

TEST_P(ExcludedVolumeDifferentialTest, EveryFormSelectsWhatTheRuleSelects) {
  std::mt19937_64 random(0x5EEDu + std::hash<std::string>()(GetParam().name));
  int found = 0;
  for (int i = 0; i < GetParam().regions; ++i) {
    const Bytes original = GetParam().build(random);
    uint64_t offset = 0, length = 0;
    const bool selected = test_support::SelectExcludedVolume(original, &offset, &length);
    found += selected;
    Bytes region = original;
    Bytes scratch(ExcludedVolumeScratchSize(region.size()));
    const UINT64 cutShort = 1 + random() % 256;
    for (UINT64 budget : {~UINT64{0}, UINT64{0}, cutShort}) {
      ExcludedVolumeExtent volume{};
      EFI_STATUS status = LocateExcludedVolumeWithBudget(
          region.data(), region.size(), scratch.data(), scratch.size(), budget, &volume);
      ASSERT_STATUS(status, selected ? EFI_SUCCESS : EFI_NOT_FOUND)
          << "region " << i << " budget " << budget;
      if (selected) {
        ASSERT_EQ(volume.Offset, offset) << "region " << i << " budget " << budget;
        ASSERT_EQ(volume.Length, length) << "region " << i << " budget " << budget;
      }
    }
    ExcludedVolumeExtent volume{};
    ASSERT_EQ(
        LocateExcludedVolume(region.data(), region.size(), scratch.data(), scratch.size(), &volume),
        selected ? EFI_SUCCESS : EFI_NOT_FOUND)
        << "region " << i;
    // The sweep on its own, which the forms above reach only when the walk
    // gives up.
    ExcludedVolumeExtent swept{};
    ASSERT_STATUS(
        SweepExcludedVolumeCandidates(region.data(), region.size(), scratch.data(), &swept),
        selected ? EFI_SUCCESS : EFI_NOT_FOUND)
        << "region " << i;
    if (selected) {
      ASSERT_EQ(swept.Offset, offset) << "region " << i;
      ASSERT_EQ(swept.Length, length) << "region " << i;
    }
    ASSERT_EQ(region, original);
  }
  // The regions must reach both answers for the comparison to mean much.
  EXPECT_GT(found, GetParam().regions / 10);
  EXPECT_LT(found, GetParam().regions * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Regions, ExcludedVolumeDifferentialTest,
                         testing::Values(Generator{"Tiled", Tiled, 150},
                                         Generator{"Interleaved", Interleaved, 400},
                                         Generator{"VolumesOfRuns", VolumesOfRuns, 400}),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
