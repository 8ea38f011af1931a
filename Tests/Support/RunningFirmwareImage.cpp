// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tests/Support/RunningFirmwareImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Host/PeiFoundation.h"
#include "Peim/Guids.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

namespace test_support {
namespace {

using host::Bytes;

const EFI_GUID kFillerFile = host::MakeGuid(0xF111E400, 1, 2, {3, 4, 5, 6, 7, 8, 9, 0});
const EFI_GUID kNextFile = host::MakeGuid(0xF111E401, 1, 2, {3, 4, 5, 6, 7, 8, 9, 0});

// Sets a volume header's FvLength and makes its header checksum hold again.
void SetFvLength(Bytes &volume, uint64_t length) {
  std::memcpy(volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), &length, 8);
  uint8_t *checksum = volume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum);
  checksum[0] = checksum[1] = 0;
  const uint16_t headerLength =
      uint16_t(volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength)] |
               volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) + 1] << 8);
  const uint16_t sum = host::VolumeHeaderChecksum(volume.data(), headerLength);
  const uint16_t fix = uint16_t(0x10000 - sum);
  checksum[0] = uint8_t(fix);
  checksum[1] = uint8_t(fix >> 8);
}

// A small volume holding the excluded-volume marker, its FvLength `reach`
// bytes past its own end.
Bytes ExcludedVolume(uint64_t reach) {
  Bytes volume = host::VolumeBuilder()
                     .SetBlockSize(16)
                     .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                     .Build();
  SetFvLength(volume, volume.size() + reach);
  return volume;
}

host::FfsFile KeyFile(const Bytes &modulus) {
  return host::RawFile(gImageSigningKeyFileGuid, modulus);
}

// The file of data `data` whose data starts on a 16-byte boundary, where
// the excluded-volume scan looks for volume headers.
host::FfsFile AlignedFile(const EFI_GUID &name, const Bytes &data, bool checksummed) {
  host::FfsFile file = host::RawFile(name, data);
  file.dataAlignment = 16;
  file.dataChecksum = checksummed;
  return file;
}

// Where the header of the file named `name` lies in `volume`.
size_t FileAt(const Bytes &volume, const EFI_GUID &name) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(&name);
  auto at = std::search(volume.begin() + host::kBuiltVolumeHeaderLength, volume.end(), bytes,
                        bytes + sizeof name);
  if (at == volume.end()) throw std::logic_error("no such file in the volume");
  return size_t(at - volume.begin());
}

class ImageBuilder {
 public:
  // A part of the image; a published one is one of the running firmware's
  // volumes.
  void Add(const Bytes &part, bool published) {
    if (published) image_.volumes.push_back({image_.image.size(), part.size()});
    image_.image.insert(image_.image.end(), part.begin(), part.end());
  }
  RunningFirmwareImage Take() { return std::move(image_); }

 private:
  RunningFirmwareImage image_;
};

Bytes OtherKeyVolume(const Bytes &otherKey) {
  return host::VolumeBuilder().AddFile(KeyFile(otherKey)).Build();
}

}  // namespace

RunningFirmwareImage OverlappingImage(ExcludedOverlap overlap, const Bytes &platformKey,
                                      const Bytes &otherKey) {
  ImageBuilder image;
  Bytes excluded = ExcludedVolume(0);
  switch (overlap) {
    case ExcludedOverlap::kKeyVolumeHeader: {
      // Over the first 64 bytes of the key volume: its signature and
      // FvLength among them.
      image.Add(ExcludedVolume(64), false);
      image.Add(host::VolumeBuilder().AddFile(KeyFile(platformKey)).Build(), true);
      break;
    }
    case ExcludedOverlap::kFileHeaderBeforeKey: {
      auto build = [&](const Bytes &inside) {
        return host::VolumeBuilder()
            .AddFile(AlignedFile(kFillerFile, inside, true))
            .AddFile(host::RawFile(kNextFile, Bytes(40, 0x4E)))
            .AddFile(KeyFile(platformKey))
            .Build();
      };
      // The excluded volume is the first file's data; its FvLength runs on
      // to the end of the next file's header.
      Bytes probe = build(excluded);
      const size_t reach = FileAt(probe, kNextFile) + sizeof(EFI_FFS_FILE_HEADER) -
                           FileAt(probe, kFillerFile) - sizeof(EFI_FFS_FILE_HEADER) -
                           excluded.size();
      image.Add(build(ExcludedVolume(reach)), true);
      break;
    }
    case ExcludedOverlap::kChecksummedFileData:
      image.Add(host::VolumeBuilder()
                    .AddFile(AlignedFile(kFillerFile, excluded, true))
                    .AddFile(KeyFile(platformKey))
                    .Build(),
                true);
      break;
  }
  image.Add(OtherKeyVolume(otherKey), true);
  return image.Take();
}

RunningFirmwareImage GeneratedImage(const std::function<uint8_t()> &next, const Bytes &platformKey,
                                    const Bytes &otherKey) {
  ImageBuilder image;
  const Bytes excluded = ExcludedVolume(uint64_t(next()) * 16);
  const unsigned volumes = 1 + next() % 3;
  // Before volume `where`, at the end, or (3) as a file's data where a
  // volume has a file before its key file.
  const unsigned where = next() % 4;
  const bool standalonePublished = next() & 1;
  bool placed = false;
  for (unsigned i = 0; i < volumes; ++i) {
    if (where == i) {
      image.Add(excluded, standalonePublished);
      placed = true;
    }
    host::VolumeBuilder volume;
    const unsigned fillers = next() % 3;
    const unsigned keyKind = next() % 3;  // none, the platform's, the other
    for (unsigned f = 0; f < fillers; ++f) {
      const bool checksummed = next() & 1;
      if (where == 3 && !placed) {
        Bytes data = excluded;
        data.resize(data.size() + next() % 64, 0x5C);
        volume.AddFile(AlignedFile(kFillerFile, data, checksummed));
        placed = true;
      } else {
        volume.AddFile(
            AlignedFile(kNextFile, Bytes(8 + next() % 200, uint8_t(next())), checksummed));
      }
    }
    if (keyKind == 1) volume.AddFile(KeyFile(platformKey));
    if (keyKind == 2) volume.AddFile(KeyFile(otherKey));
    if (next() & 1) volume.AddFile(host::RawFile(kNextFile, Bytes(16, 0x3E)));
    image.Add(volume.Build(), true);
  }
  if (!placed) image.Add(excluded, standalonePublished);
  return image.Take();
}

Bytes Blanked(const Bytes &image) {
  Bytes hashed = image;
  ExcludedVolumeExtent volume;
  if (LocateExcludedVolume(hashed.data(), hashed.size(), nullptr, 0, &volume) == EFI_SUCCESS) {
    std::fill_n(hashed.begin() + std::ptrdiff_t(volume.Offset), volume.Length, 0xFF);
  }
  return hashed;
}

}  // namespace test_support
