// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tests/Support/ExcludedVolumeModel.h"

#include <cstring>
#include <unordered_map>

#include "Base/LittleEndian.h"
#include "Peim/Guids.h"

namespace test_support {
namespace {

bool SameGuid(const uint8_t *p, const EFI_GUID &g) { return std::memcmp(p, &g, 16) == 0; }

constexpr uint64_t kMemoFrom = 64 << 10;
// No real stop can equal this value, since stops are offsets inside the region.
constexpr uint64_t kNoStop = ~uint64_t{0};

class Model {
 public:
  explicit Model(const std::vector<uint8_t> &region)
      : r_(region), memo_(region.size() > kMemoFrom) {}

  // The volume the rule selects: offset and length, or false.
  bool Select(uint64_t *offset, uint64_t *length) {
    const uint64_t size = r_.size();
    // The lowest matching offset wins. A rejected candidate advances the scan by only 16 bytes, so
    // volumes nested inside it are still tried.
    for (uint64_t o = 0; o < size; o += 16) {
      if (size - o < 64) continue;
      const uint8_t *h = r_.data() + o;
      if (ReadLe32(h + 40) != 0x4856465Fu || !SameGuid(h + 16, gEfiFirmwareFileSystem2Guid))
        continue;
      uint64_t fvLength = ReadLe64(h + 32), headerLength = ReadLe16(h + 48);
      // Comparing with size - o, at least 64 here, avoids the wrap that o + fvLength could suffer
      // with a huge length.
      if (fvLength == 0 || fvLength >= (uint64_t{1} << 32) || fvLength > size - o) continue;
      if (headerLength < 64 || headerLength > fvLength) continue;
      if (HoldsMarker(o + headerLength, o + fvLength)) {
        *offset = o;
        *length = fvLength;
        return true;
      }
    }
    return false;
  }

 private:
  // The walk of one volume's chain, from `first` within [.., end).
  bool HoldsMarker(uint64_t first, uint64_t end) {
    if (memo_) {
      uint64_t stop = Stop(first);
      // Stops ignore the volume's end, so one entry serves overlapping candidates; the end is
      // applied here. kNoStop must be ruled out first: adding 24 would wrap it to 23 and pass.
      return stop != kNoStop && stop + 24 <= end;
    }
    for (uint64_t at = first; at + 24 <= end;) {
      if (SameGuid(r_.data() + at, gExcludedVolumeFileGuid)) return true;
      uint64_t fileSize = ReadLe24(r_.data() + at + 20);
      // A size of 0 would otherwise loop forever. Sizes are not rounded up: a 30-byte file at 72
      // puts the next header at 102.
      if (fileSize < 24) return false;
      at += fileSize;
    }
    return false;
  }

  // Where the chain from `at` stops within the region: the marker's
  // position, or kNoStop for a Size below 24 or a header past the end.
  uint64_t Stop(uint64_t at) {
    std::vector<uint64_t> path;
    uint64_t stop = kNoStop;
    for (;;) {
      auto known = stops_.find(at);
      if (known != stops_.end()) {
        stop = known->second;
        break;
      }
      if (at + 24 > r_.size()) break;
      path.push_back(at);
      if (SameGuid(r_.data() + at, gExcludedVolumeFileGuid)) {
        stop = at;
        break;
      }
      uint64_t fileSize = ReadLe24(r_.data() + at + 20);
      if (fileSize < 24) break;
      at += fileSize;
    }
    // Every header walked shares the stop, even one taken from an earlier walk, so no header is
    // read twice.
    for (uint64_t p : path) stops_[p] = stop;
    return stop;
  }

  // Held by reference, so the region must outlive the model and stay unchanged while stops_ is in
  // use.
  const std::vector<uint8_t> &r_;
  bool memo_;
  std::unordered_map<uint64_t, uint64_t> stops_;
};

}  // namespace

bool SelectExcludedVolume(const std::vector<uint8_t> &region, uint64_t *offset, uint64_t *length) {
  return Model(region).Select(offset, length);
}

}  // namespace test_support
