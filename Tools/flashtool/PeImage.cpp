// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/PeImage.h"

#include <cstring>

namespace flashtool {
namespace {

// Little-endian and bounds-checked: the bytes 4C 01 give 0x4C | 0x01 << 8 = 0x14C. A read past the
// end yields 0, so a truncated header shows up as zero fields, not as an invalid access.
uint32_t Read16(const std::vector<uint8_t> &b, size_t at) {
  return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0;
}
// All four bytes must lie in the file, or the whole value is 0; half a field is never returned.
uint32_t Read32(const std::vector<uint8_t> &b, size_t at) {
  return at + 4 <= b.size() ? Read16(b, at) | (Read16(b, at + 2) << 16) : 0;
}

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint32_t kImportDirectory = 1, kRelocationDirectory = 5;

}  // namespace

// Stops early only when a signature is missing, since no later offset would mean anything. Every
// other finding is collected, so one run lists them all.
PeReport InspectPe32(const std::vector<uint8_t> &b) {
  PeReport r;
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') {
    r.problems.push_back("no DOS header");
    return r;
  }
  const size_t pe = Read32(b, 0x3C);
  // The 24 bytes are the 4-byte signature and the 20-byte COFF header after it.
  if (pe + 24 > b.size() || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0) {
    r.problems.push_back("no PE signature");
    return r;
  }
  r.machine = uint16_t(Read16(b, pe + 4));
  const uint32_t sectionCount = Read16(b, pe + 6);
  const uint32_t optionalSize = Read16(b, pe + 20);
  const size_t optional = pe + 24;
  if (Read16(b, optional) != kPe32Magic) r.problems.push_back("not a PE32 optional header");
  if (r.machine != kMachineI386) r.problems.push_back("machine is not IA32 (0x14C)");
  r.entryPoint = Read32(b, optional + 16);
  r.sectionAlignment = Read32(b, optional + 32);
  r.fileAlignment = Read32(b, optional + 36);
  r.imageSize = Read32(b, optional + 56);
  r.subsystem = uint16_t(Read16(b, optional + 68));
  const uint32_t directories = Read32(b, optional + 92);
  // An entry is 8 bytes, address then size, hence the + 4. For relocations (index 5) the size is
  // at optional + 96 + 40 + 4 = optional + 140. An index beyond the declared count reads as size
  // 0, meaning absent.
  auto directorySize = [&](uint32_t index) {
    return index < directories ? Read32(b, optional + 96 + 8 * index + 4) : 0;
  };
  r.importSize = directorySize(kImportDirectory);
  r.relocationSize = directorySize(kRelocationDirectory);

  // Uses the header's declared size, because the number of directories can vary.
  const size_t table = optional + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    size_t at = table + 40 * i;
    if (at + 40 > b.size()) {
      r.problems.push_back("section table runs past the file");
      break;
    }
    PeSection s;
    // A name that fills all 8 bytes has no terminator, so the length is capped.
    s.name.assign(reinterpret_cast<const char *>(b.data() + at),
                  strnlen(reinterpret_cast<const char *>(b.data() + at), 8));
    s.virtualSize = Read32(b, at + 8);
    s.virtualAddress = Read32(b, at + 12);
    s.rawSize = Read32(b, at + 16);
    s.rawOffset = Read32(b, at + 20);
    if (s.virtualAddress != s.rawOffset) {
      r.problems.push_back("section " + s.name + ": virtual address differs from its file offset");
    }
    if (s.virtualSize > s.rawSize) {
      r.problems.push_back("section " + s.name +
                           ": larger in memory than in the file (uninitialised data)");
    }
    // Added in 64 bits: 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and pass.
    if (uint64_t(s.rawOffset) + s.rawSize > b.size())
      r.problems.push_back("section " + s.name + ": past the file's end");
    // rfind at position 0 is a prefix test, so .CRT$XCU matches too.
    if (s.name.rfind(".CRT", 0) == 0 || s.name == ".ctors" || s.name == ".init_array") {
      r.problems.push_back("section " + s.name + ": global constructors, which nothing runs");
    }
    r.sections.push_back(s);
  }
  if (r.sectionAlignment != r.fileAlignment)
    r.problems.push_back("section alignment differs from file alignment");
  if (r.relocationSize == 0)
    r.problems.push_back("no base relocations (the core never dispatches such an image)");
  if (r.importSize != 0) r.problems.push_back("the image imports functions");
  return r;
}

}  // namespace flashtool
