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

constexpr uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;
constexpr uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;
constexpr uint32_t kImportDirectory = 1, kRelocationDirectory = 5;
constexpr uint32_t kRelocationsStripped = 0x0001;  // IMAGE_FILE_RELOCS_STRIPPED

}  // namespace

PeReport InspectPe32(const std::vector<uint8_t> &b) {
  PeReport r;
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') {
    r.problems.push_back("no DOS header");
    return r;
  }
  const size_t pe = Read32(b, 0x3C);
  if (pe + 24 > b.size() || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0) {
    r.problems.push_back("no PE signature");
    return r;
  }
  r.machine = uint16_t(Read16(b, pe + 4));
  const uint32_t sectionCount = Read16(b, pe + 6);
  const uint32_t optionalSize = Read16(b, pe + 20);
  const size_t optional = pe + 24;
  // PE32 for IA32, PE32+ for X64: the same fields, but an 8-byte image base
  // (and no BaseOfData) moves the data directories 16 bytes on.
  const uint32_t magic = Read16(b, optional);
  r.pe32Plus = magic == kPe32PlusMagic;
  if (magic != kPe32Magic && magic != kPe32PlusMagic) {
    r.problems.push_back("neither a PE32 nor a PE32+ optional header");
  } else if (r.pe32Plus ? r.machine != kMachineAmd64 : r.machine != kMachineI386) {
    r.problems.push_back(r.pe32Plus ? "a PE32+ image whose machine is not X64 (0x8664)"
                                    : "a PE32 image whose machine is not IA32 (0x14C)");
  }
  r.entryPoint = Read32(b, optional + 16);
  r.sectionAlignment = Read32(b, optional + 32);
  r.fileAlignment = Read32(b, optional + 36);
  r.imageSize = Read32(b, optional + 56);
  r.subsystem = uint16_t(Read16(b, optional + 68));
  const size_t directoryTable = optional + (r.pe32Plus ? 112 : 96);
  const uint32_t directories = Read32(b, directoryTable - 4);
  auto directorySize = [&](uint32_t index) {
    return index < directories ? Read32(b, directoryTable + 8 * index + 4) : 0;
  };
  r.importSize = directorySize(kImportDirectory);
  r.relocationSize = directorySize(kRelocationDirectory);

  const size_t table = optional + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    size_t at = table + 40 * i;
    if (at + 40 > b.size()) {
      r.problems.push_back("section table runs past the file");
      break;
    }
    PeSection s;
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
    if (uint64_t(s.rawOffset) + s.rawSize > b.size())
      r.problems.push_back("section " + s.name + ": past the file's end");
    if (s.name.rfind(".CRT", 0) == 0 || s.name == ".ctors" || s.name == ".init_array") {
      r.problems.push_back("section " + s.name + ": global constructors, which nothing runs");
    }
    r.sections.push_back(s);
  }
  if (r.sectionAlignment != r.fileAlignment)
    r.problems.push_back("section alignment differs from file alignment");
  // IA32 code addresses its data absolutely, so an IA32 image without base
  // relocations runs at its base alone (the core never dispatches such an
  // image). X64 code addresses it relative to RIP: the linker writes no
  // table when nothing needs one, and the image runs anywhere, unless its
  // header says the relocations were stripped.
  const bool relocationsStripped = (Read16(b, pe + 22) & kRelocationsStripped) != 0;
  if (r.relocationSize == 0 && (!r.pe32Plus || relocationsStripped))
    r.problems.push_back("no base relocations (the core never dispatches such an image)");
  if (r.importSize != 0) r.problems.push_back("the image imports functions");
  return r;
}

}  // namespace flashtool
