// SPDX-License-Identifier: BSD-2-Clause-Patent
// A minimal PE32 image for IA32 (or PE32+ for X64), for the tests of the PE
// check and of the firmware files made from an image.
#ifndef TESTS_TOOLS_PEIMAGEFIXTURE_H_
#define TESTS_TOOLS_PEIMAGEFIXTURE_H_

#include <cstdint>
#include <cstring>
#include <vector>

namespace pe_fixture {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

struct Section {
  const char *name;
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

constexpr size_t kPe = 0x40, kOptional = kPe + 24;

// A PE32 image for IA32 (a PE32+ one for X64 with `x64`) with the given
// sections, alignments and directory sizes (imports, relocations). PE32+
// has an 8-byte image base and no BaseOfData: its data directories, and
// so its section table, lie 16 bytes further on.
inline Bytes Image(std::vector<Section> sections, uint32_t sectionAlignment = 0x40,
                   uint32_t fileAlignment = 0x40, uint32_t imports = 0, uint32_t relocations = 0x40,
                   bool x64 = false) {
  const size_t optionalSize = x64 ? 240 : 224, directories = kOptional + (x64 ? 112 : 96);
  const size_t kTable = kOptional + optionalSize;
  Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPe);
  std::memcpy(b.data() + kPe, "PE\0\0", 4);
  Put16(b, kPe + 4, x64 ? 0x8664 : 0x14C);
  Put16(b, kPe + 6, uint32_t(sections.size()));
  Put16(b, kPe + 20, uint32_t(optionalSize));
  Put16(b, kOptional, x64 ? 0x20B : 0x10B);
  Put32(b, kOptional + 16, 0x240);
  Put32(b, kOptional + 32, sectionAlignment);
  Put32(b, kOptional + 36, fileAlignment);
  Put32(b, kOptional + 56, 0x400);
  Put16(b, kOptional + 68, 11);
  Put32(b, directories - 4, 16);
  Put32(b, directories + 8 * 1 + 4, imports);
  Put32(b, directories + 8 * 5 + 4, relocations);
  for (size_t i = 0; i < sections.size(); ++i) {
    size_t at = kTable + 40 * i;
    std::memcpy(b.data() + at, sections[i].name, std::strlen(sections[i].name));
    Put32(b, at + 8, sections[i].virtualSize);
    Put32(b, at + 12, sections[i].virtualAddress);
    Put32(b, at + 16, sections[i].rawSize);
    Put32(b, at + 20, sections[i].rawOffset);
  }
  return b;
}

inline const std::vector<Section> kGood = {{".text", 0x240, 0x100, 0x240, 0x100},
                                           {".reloc", 0x340, 0x20, 0x340, 0x40}};

}  // namespace pe_fixture

#endif  // TESTS_TOOLS_PEIMAGEFIXTURE_H_
