// SPDX-License-Identifier: BSD-2-Clause-Patent
// FindSigningKeyFile over arbitrary firmware volumes in our PEI foundation:
// a hostile volume crashes neither the module nor the foundation, and a
// key found lies inside one of the volumes. The search runs twice: on our
// foundation, which ends a walk at a file whose size runs past its volume,
// and on one that hands such files out.
#include "Host/PeiFoundation.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace {

void Search(const uint8_t *data, size_t size, bool laxFileSizes) {
  fuzz::Reader reader(data, size);
  host::PeiFoundation foundation;
  foundation.SetLaxFileSizes(laxFileSizes);
  struct Span {
    const uint8_t *base;
    size_t length;
  };
  std::vector<Span> spans;
  // Up to three volumes, each prefixed by its 16-bit length.
  for (int i = 0; i < 3 && !reader.Empty(); ++i) {
    std::vector<uint8_t> volume = reader.Bytes(reader.U16());
    auto *handle = static_cast<const uint8_t *>(foundation.AddVolume(volume));
    spans.push_back({handle, volume.size()});
  }
  const UINT8 *contents = nullptr;
  UINTN length = 0;
  if (FindSigningKeyFile(&contents, &length) == EFI_SUCCESS) {
    bool inside = false;
    for (const Span &s : spans) {
      inside = inside || (contents >= s.base && contents <= s.base + s.length &&
                          length <= size_t(s.base + s.length - contents));
    }
    fuzz::Check(inside, "key contents outside every volume");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Search(data, size, false);
  Search(data, size, true);
  return 0;
}
