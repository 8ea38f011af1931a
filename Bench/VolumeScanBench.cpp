// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume scan (LocateExcludedVolume, as the verify service
// runs it, with the backup pages as working memory) at 1, 4 and 16 MiB, on
// an ordinary image and on the two regions built to make the rule's walk
// quadratic: volume headers tiled every 32 bytes whose chains join (decided
// by the walk), and every 64 bytes on two chains that never meet (decided
// by the sweep). The table gives each one's time over the ordinary image's.
// Beside them, the tiled region's one chain followed alone, header by
// header as a plain walk reads it (TiledChainAlone).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

#include "Base/LittleEndian.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Peim/Volume/VolumeCandidate.h"

namespace {

using host::Bytes;

// An ordinary image of `size` bytes: a PEI volume, a DXE volume of 64 KiB
// files filling the rest but for a 64 KiB variable store at the end, which
// holds the marker. The scan looks at every candidate up to the store.
Bytes OrdinaryImage(size_t size) {
  const EFI_GUID file = host::MakeGuid(0x5A3C0001, 0x1D2E, 0x4F60, {1, 2, 3, 4, 5, 6, 7, 8});
  Bytes pei = host::VolumeBuilder()
                  .AddFile(host::RawFile(file, Bytes(60 << 10, 0x31)))
                  .SetMinimumLength(64 << 10)
                  .Build();
  Bytes variables = host::VolumeBuilder()
                        .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                        .AddFile(host::RawFile(file, Bytes(1000, 0x55)))
                        .SetMinimumLength(64 << 10)
                        .Build();
  host::VolumeBuilder dxe;
  size_t dxeLength = size - pei.size() - variables.size();
  for (size_t used = 72; used + (64 << 10) + 32 <= dxeLength; used += (64 << 10) + 32) {
    Bytes data((64 << 10) + 8);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + used);
    dxe.AddFile(host::RawFile(file, data));
  }
  Bytes image = pei;
  Bytes dxeVolume = dxe.SetMinimumLength(dxeLength).Build();
  image.insert(image.end(), dxeVolume.begin(), dxeVolume.end());
  image.insert(image.end(), variables.begin(), variables.end());
  return image;
}

enum class Input { kOrdinary, kTiled, kTiledMarkerAtEnd, kInterleaved };

// The tiled region with the marker on the last header of its chain: every
// volume's chain then stops at the marker, beyond the volume's end for all
// but the last volume, which is the excluded one.
Bytes TiledMarkerAtEnd(size_t size) {
  Bytes image = host::TiledVolumeHeaders(size, size / 2);
  std::memcpy(image.data() + size - 40, &gExcludedVolumeFileGuid, 16);
  return image;
}

const Bytes &Image(size_t size, Input input) {
  static std::map<std::pair<size_t, Input>, Bytes> images;
  auto key = std::make_pair(size, input);
  auto it = images.find(key);
  if (it == images.end()) {
    Bytes image = input == Input::kOrdinary ? OrdinaryImage(size)
                  : input == Input::kTiled  ? host::TiledVolumeHeaders(size, size / 2)
                  : input == Input::kTiledMarkerAtEnd
                      ? TiledMarkerAtEnd(size)
                      : host::InterleavedChainHeaders(size, size / 2);
    it = images.emplace(key, std::move(image)).first;
  }
  return it->second;
}

void Scan(benchmark::State &state, size_t size, Input input) {
  const Bytes &image = Image(size, input);
  Bytes scratch(image.size() + EFI_PAGE_SIZE);  // the backup pages of a call
  ExcludedVolumeExtent volume;
  for (auto _ : state) {
    EFI_STATUS status =
        LocateExcludedVolume(image.data(), image.size(), scratch.data(), scratch.size(), &volume);
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Every file header on the tiled region's chain, from the first volume's
// first file to the region's end, lies on the walk of some volume, so a
// marker at any of them would change the answer: an exact scan reads each
// one's name. Where a header lies is known from the Size of the one before
// (the volume headers' HeaderLength names the first half's headers too, but
// with the signatures of the second half cleared nothing else would name
// its headers). This follows the chain that way, reading names and Sizes
// with the scan's own readers, and decides nothing else: each read waits for
// the one before.
void FollowTiledChain(benchmark::State &state, size_t size) {
  const Bytes &image = Image(size, Input::kTiled);
  const uint8_t *region = image.data();
  const size_t first = ReadLe16(region + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  for (auto _ : state) {
    size_t markers = 0;
    for (size_t at = first; at + sizeof(EFI_FFS_FILE_HEADER) <= image.size();) {
      markers += IsExcludedVolumeMarker(region + at);
      uint32_t fileSize = ReadFileSize(region + at);
      if (fileSize < sizeof(EFI_FFS_FILE_HEADER)) break;
      at += fileSize;
    }
    benchmark::DoNotOptimize(markers);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

const int kRegistered = [] {
  for (size_t mib : {1, 4, 16}) {
    std::string name = "ExcludedVolumeScan_" + std::to_string(mib) + "MiB";
    benchmark::RegisterBenchmark((name + "/Ordinary").c_str(), Scan, mib << 20, Input::kOrdinary);
    benchmark::RegisterBenchmark((name + "/Tiled").c_str(), Scan, mib << 20, Input::kTiled);
    benchmark::RegisterBenchmark((name + "/TiledMarkerAtEnd").c_str(), Scan, mib << 20,
                                 Input::kTiledMarkerAtEnd);
    benchmark::RegisterBenchmark((name + "/Interleaved").c_str(), Scan, mib << 20,
                                 Input::kInterleaved);
    benchmark::RegisterBenchmark((name + "/TiledChainAlone").c_str(), FollowTiledChain, mib << 20);
  }
  return 0;
}();

}  // namespace
