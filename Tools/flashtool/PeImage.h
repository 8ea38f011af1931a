// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads a PE32 (IA32) or PE32+ (X64) image's headers and checks what
// loading it in place before memory exists needs: section alignment equal to file alignment, every
// section at a virtual address equal to its file offset and no larger in
// memory than in the file (no uninitialised data), base relocations present,
// no imports.
#ifndef TOOLS_FLASHTOOL_PEIMAGE_H_
#define TOOLS_FLASHTOOL_PEIMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace flashtool {

struct PeSection {
  std::string name;
  uint32_t virtualAddress = 0, virtualSize = 0, rawOffset = 0, rawSize = 0;
};

struct PeReport {
  uint16_t machine = 0, subsystem = 0;
  bool pe32Plus = false;  // PE32+ (X64), else PE32 (IA32)
  uint32_t entryPoint = 0, imageSize = 0, sectionAlignment = 0, fileAlignment = 0;
  uint32_t relocationSize = 0, importSize = 0;
  std::vector<PeSection> sections;
  std::vector<std::string> problems;  // empty: the image can be loaded in place
};

// Parses the headers; a malformed file is reported as a problem.
PeReport InspectPe32(const std::vector<uint8_t> &image);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_PEIMAGE_H_
