// FindSigningKeyFile over arbitrary firmware volumes in our PEI foundation:
// a hostile volume crashes neither the module nor the foundation, and a
// key found lies inside one of the volumes.
#include "Fuzz/FuzzSupport.h"
#include "Host/PeiFoundation.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader reader(data, size);
  host::PeiFoundation foundation;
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
      inside = inside || (contents >= s.base && contents <= s.base + s.length && length <= size_t(s.base + s.length - contents));
    }
    fuzz::Check(inside, "key contents outside every volume");
  }
  return 0;
}
