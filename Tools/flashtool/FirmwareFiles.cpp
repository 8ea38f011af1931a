#include "Tools/flashtool/FirmwareFiles.h"

#include <cstdio>
#include <stdexcept>

namespace flashtool {
namespace {

constexpr uint8_t kDepexPush = 0x02, kDepexAnd = 0x03, kDepexEnd = 0x08;

size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Sections follow each other on 4-byte boundaries.
void AppendSection(host::Bytes &out, EFI_SECTION_TYPE type, const host::Bytes &data) {
  out.resize(AlignUp(out.size(), 4), 0);
  host::Bytes section = host::BuildSection(type, data);
  out.insert(out.end(), section.begin(), section.end());
}

}  // namespace

EFI_GUID ParseGuid(const std::string &text) {
  std::string t = text;
  if (!t.empty() && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  unsigned d1, d2, d3, b[8];
  char tail;
  if (t.size() != 36 ||
      std::sscanf(t.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7], &tail) != 11) {
    throw std::runtime_error("not a GUID: " + text);
  }
  EFI_GUID g{d1, uint16_t(d2), uint16_t(d3), {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = uint8_t(b[i]);
  return g;
}

host::Bytes DependencyExpression(const std::vector<EFI_GUID> &all) {
  host::Bytes out;
  for (size_t i = 0; i < all.size(); ++i) {
    out.push_back(kDepexPush);
    const auto *g = reinterpret_cast<const uint8_t *>(&all[i]);
    out.insert(out.end(), g, g + 16);
    if (i > 0) out.push_back(kDepexAnd);
  }
  if (!all.empty()) out.push_back(kDepexEnd);
  return out;
}

host::Bytes PeimFile(const EFI_GUID &name, const host::Bytes &pe32, const host::Bytes &dependencies,
                     size_t fileOffset, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) throw std::runtime_error("alignment must be a power of two");
  host::Bytes data;
  if (!dependencies.empty()) AppendSection(data, EFI_SECTION_PEI_DEPEX, dependencies);
  // The PE32 bytes begin after the file header, the sections so far, the pad
  // section and the PE32 section's own 4-byte header.
  size_t before = fileOffset + sizeof(EFI_FFS_FILE_HEADER) + AlignUp(data.size(), 4);
  size_t pad = AlignUp(before + 4 + 4, alignment) - (before + 4);  // pad section, header included
  data.resize(AlignUp(data.size(), 4), 0);
  host::Bytes padSection = host::BuildSection(EFI_SECTION_RAW, host::Bytes(pad - 4, 0));
  data.insert(data.end(), padSection.begin(), padSection.end());
  AppendSection(data, EFI_SECTION_PE32, pe32);
  host::FfsFile file;
  file.name = name;
  file.type = EFI_FV_FILETYPE_PEIM;
  file.data = data;
  file.dataChecksum = false;
  host::Bytes bytes = host::BuildFfsFile(file);
  if ((fileOffset + sizeof(EFI_FFS_FILE_HEADER) + data.size() - pe32.size()) % alignment != 0) {
    throw std::logic_error("PE32 image misaligned");
  }
  return bytes;
}

host::Bytes RawFileBytes(const EFI_GUID &name, const host::Bytes &contents, bool large) {
  host::FfsFile file = host::RawFile(name, contents);
  file.dataChecksum = false;
  file.largeFile = large;
  return host::BuildFfsFile(file);
}

}  // namespace flashtool
