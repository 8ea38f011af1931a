// BlankExcludedVolume on arbitrary regions, against a reference model of the
// scan written here from the rules, in 64-bit arithmetic throughout: the
// module must blank exactly the bytes the model blanks (so nothing outside
// the one volume changes) and touch nothing outside the region
// (AddressSanitizer).
#include "Fuzz/FuzzSupport.h"
#include "Base/LittleEndian.h"
#include "Peim/Guids.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

namespace {

bool SameGuid(const uint8_t *p, const EFI_GUID &g) { return std::memcmp(p, &g, 16) == 0; }

// The volume the rules select: offset and length, or false.
bool ReferenceSelect(const std::vector<uint8_t> &r, uint64_t *offset, uint64_t *length) {
  const uint64_t size = r.size();
  for (uint64_t o = 0; o < size; o += 16) {
    if (size - o < 64) continue;
    const uint8_t *h = r.data() + o;
    if (ReadLe32(h + 40) != 0x4856465Fu || !SameGuid(h + 16, gEfiFirmwareFileSystem2Guid)) continue;
    uint64_t fvLength = ReadLe64(h + 32), headerLength = ReadLe16(h + 48);
    if (fvLength == 0 || fvLength >= (uint64_t{1} << 32) || fvLength > size - o) continue;
    if (headerLength < 64 || headerLength > fvLength) continue;
    for (uint64_t w = 0; w < fvLength;) {
      uint64_t at = headerLength + w;
      if (at + 24 > fvLength) break;
      if (SameGuid(h + at, gExcludedVolumeFileGuid)) {
        *offset = o;
        *length = fvLength;
        return true;
      }
      uint64_t fileSize = ReadLe24(h + at + 20);
      if (fileSize < 24) break;
      w += fileSize;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> region(data, data + size);
  std::vector<uint8_t> expected(data, data + size);
  uint64_t offset = 0, length = 0;
  bool blanked = ReferenceSelect(expected, &offset, &length);
  if (blanked) std::fill_n(expected.begin() + std::ptrdiff_t(offset), size_t(length), 0xFF);
  EFI_STATUS status = BlankExcludedVolume(region.empty() ? nullptr : region.data(), size);
  fuzz::Check(status == (blanked ? EFI_SUCCESS : EFI_NOT_FOUND), "status differs from the rules");
  fuzz::Check(region == expected, "blanked bytes differ from the rules");
  return 0;
}
