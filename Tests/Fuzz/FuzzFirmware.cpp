// SPDX-License-Identifier: BSD-2-Clause-Patent
// Our PEI foundation reading a firmware image as flashtool verify
// --firmware reads one: every volume AddVolumesFromImage finds in arbitrary
// bytes, every file of each that FfsFindNextFile hands out, and the
// module's key search over them. Each file's header and data, and the key,
// lie inside the volume they came from. Run in the 64-bit and the 32-bit
// build, where sums of header fields wrap at 4 GiB.
#include <cstring>

#include "Host/PeiFoundation.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace {

struct Extent {
  uintptr_t start;
  uint64_t length;
};

// The volume the foundation publishes: its FvLength bytes from the handle.
Extent VolumeExtent(EFI_PEI_FV_HANDLE volume) {
  uint64_t length = 0;
  std::memcpy(&length,
              static_cast<const uint8_t *>(volume) + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength),
              sizeof length);
  return {reinterpret_cast<uintptr_t>(volume), length};
}

bool Inside(const Extent &volume, uintptr_t at, uint64_t length) {
  return at >= volume.start && at - volume.start <= volume.length &&
         length <= volume.length - (at - volume.start);
}

uint64_t FileSize(const uint8_t *file) {
  if (file[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) {
    uint64_t size = 0;
    std::memcpy(&size, file + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize), sizeof size);
    return size;
  }
  return file[20] | (file[21] << 8) | (uint64_t(file[22]) << 16);
}

void CheckFiles(host::PeiFoundation &foundation, EFI_PEI_FV_HANDLE volume) {
  const Extent extent = VolumeExtent(volume);
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  EFI_PEI_FILE_HANDLE file = nullptr;
  for (int files = 0; files < 4096; ++files) {
    if ((*services)->FfsFindNextFile(services, EFI_FV_FILETYPE_ALL, volume, &file) != EFI_SUCCESS)
      return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(file);
    fuzz::Check(Inside(extent, at, sizeof(EFI_FFS_FILE_HEADER)),
                "a file header outside its volume");
    fuzz::Check(Inside(extent, at, FileSize(static_cast<const uint8_t *>(file))),
                "a file running past its volume");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  host::PeiFoundation foundation;
  foundation.SetFillNewMemory(false);
  foundation.AddVolumesFromImage(std::vector<uint8_t>(data, data + size));
  std::vector<Extent> volumes;
  CONST EFI_PEI_SERVICES **services = foundation.Services();
  EFI_PEI_FV_HANDLE volume = nullptr;
  for (UINTN i = 0; (*services)->FfsFindNextVolume(services, i, &volume) == EFI_SUCCESS; ++i) {
    CheckFiles(foundation, volume);
    volumes.push_back(VolumeExtent(volume));
  }
  const UINT8 *contents = nullptr;
  UINTN length = 0;
  if (FindSigningKeyFile(&contents, &length) == EFI_SUCCESS) {
    bool inside = false;
    for (const Extent &v : volumes) {
      inside = inside || Inside(v, reinterpret_cast<uintptr_t>(contents), length);
    }
    fuzz::Check(inside, "key contents outside every volume");
  }
  return 0;
}
