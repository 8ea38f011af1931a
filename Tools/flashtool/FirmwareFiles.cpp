// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/FirmwareFiles.h"

#include <cstdio>
#include <stdexcept>

namespace flashtool {
namespace {

// Builds the bytes of firmware files and dependency expressions, and parses the GUIDs and offsets
// that go into them. PeimFile is the center: it appends sections to one buffer in a fixed order
// and sizes a pad section so that the PE32 image lands on its alignment. RawFileBytes wraps
// contents without adding sections. Both hand an FfsFile to StandaloneFile for the final encoding.
// Bad input is thrown as std::runtime_error.
constexpr uint8_t kDepexPush = 0x02, kDepexAnd = 0x03, kDepexTrue = 0x06, kDepexEnd = 0x08;
constexpr size_t kSectionHeader = sizeof(EFI_COMMON_SECTION_HEADER);

// Rounds up to a multiple of `a`, which must not be 0: AlignUp(13, 4) is 16 / 4 * 4 = 16, and
// AlignUp(12, 4) stays 12.
size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Sections follow each other on 4-byte boundaries.
void AppendSection(host::Bytes &out, EFI_SECTION_TYPE type, const host::Bytes &data) {
  // Padding goes before a section, not after it, so the last one ends without any and no section's
  // size counts it.
  out.resize(AlignUp(out.size(), 4), 0);
  host::Bytes section = host::BuildSection(type, data);
  out.insert(out.end(), section.begin(), section.end());
}

// A NUL-terminated UCS-2 string, as user-interface and version sections
// hold one.
host::Bytes Ucs2(const std::string &text) {
  host::Bytes out;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E)
      throw std::runtime_error("names and version strings are printable ASCII");
    // Low byte first; for printable ASCII the high byte is 0.
    out.push_back(c);
    out.push_back(0);
  }
  out.insert(out.end(), {0, 0});
  return out;
}

// The largest alignment the attribute can state that divides `offset`.
host::DataAlignment AlignmentAt(size_t offset, uint32_t atMost) {
  host::DataAlignment best = *host::DataAlignmentFor(1);
  for (uint32_t bytes = 16; bytes <= atMost; bytes *= 2) {
    std::optional<host::DataAlignment> a = host::DataAlignmentFor(bytes);
    // Only sizes the attribute states exactly are taken, and later matches are larger. For offset
    // 128, 16 and 128 divide it but 512 does not, so 128 wins if it can be stated.
    if (a && a->bytes == bytes && offset % bytes == 0) best = *a;
  }
  return best;
}

}  // namespace

EFI_GUID ParseGuid(const std::string &text) {
  std::string t = text;
  if (!t.empty() && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  unsigned d1, d2, d3, b[8];
  char tail;
  // Exactly 11 conversions are wanted. If a group is a digit short and the text is still 36
  // characters long, one is left over for `tail`, which makes 12 and is refused.
  if (t.size() != 36 ||
      std::sscanf(t.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0], &b[1],
                  &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail) != 11) {
    throw std::runtime_error("not a GUID: " + text);
  }
  EFI_GUID g{d1, uint16_t(d2), uint16_t(d3), {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = uint8_t(b[i]);
  return g;
}

std::vector<EFI_GUID> ParseGuids(const std::vector<std::string> &texts) {
  std::vector<EFI_GUID> guids;
  for (const std::string &text : texts) guids.push_back(ParseGuid(text));
  return guids;
}

size_t ParseFileOffset(const std::string &text) {
  const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  const std::string digits = hex ? text.substr(2) : text;
  const std::string allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Fifteen digits fit in 64 bits in either base, so std::stoull cannot overflow. The digit check
  // also keeps out signs and spaces, which it would accept.
  if (digits.empty() || digits.size() > 15 ||
      digits.find_first_not_of(allowed) != std::string::npos) {
    throw std::runtime_error("--offset " + text +
                             ": not a non-negative number (decimal or 0x hexadecimal)");
  }
  // The base is explicit, so a leading zero does not mean octal: "010" is 10, which the next check
  // refuses.
  size_t value = std::stoull(digits, nullptr, hex ? 16 : 10);
  if (value % 8 != 0) {
    throw std::runtime_error("--offset " + text +
                             ": files start on 8-byte boundaries, so offsets are multiples of 8");
  }
  return value;
}

// Writes a postfix program: A, B, C become PUSH A, PUSH B, AND, PUSH C, AND, END, which is 3 * 17
// + 2 + 1 = 54 bytes. An empty list gives no bytes at all, not even END.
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

host::Bytes DependencyExpressionFile(const std::vector<EFI_GUID> &all) {
  // A file of its own cannot be left out as a section can, so no dependencies are written as TRUE,
  // END.
  return all.empty() ? host::Bytes{kDepexTrue, kDepexEnd} : DependencyExpression(all);
}

host::Bytes PeimFile(const PeimFileOptions &options) {
  const size_t alignment = options.imageAlignment;
  // Zero needs its own test, since 0 & (0 - 1) is 0 and would pass as a power of two.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    throw std::runtime_error("alignment must be a power of two");
  std::optional<host::DataAlignment> attribute = host::DataAlignmentFor(alignment);
  if (!attribute) {
    throw std::runtime_error("the image's section alignment " + std::to_string(alignment) +
                             " is above the 64 KiB a file's data-alignment attribute can state");
  }
  // Where the file's data starts, relative to a point aligned to the image's
  // alignment: the given offset's, or an aligned one that the attribute
  // makes the volume builder give it.
  const size_t dataStart =
      options.fileOffset ? *options.fileOffset + sizeof(EFI_FFS_FILE_HEADER) : 0;
  host::Bytes data;
  if (!options.dependencies.empty())
    AppendSection(data, EFI_SECTION_PEI_DEPEX, options.dependencies);
  // Pads now, so that `before` is where the pad section really starts; otherwise AppendSection
  // would add bytes that the sum below misses.
  data.resize(AlignUp(data.size(), 4), 0);
  // The image begins after the pad section and the PE32 section's header;
  // a pad section is at least its own header.
  const size_t before = dataStart + data.size();
  // With no dependencies, no offset and an alignment of 4096, `before` is 0 and pad is 4096 - 4 =
  // 4092: a header and 4088 zeros. The PE32 header follows at 4092 and the image at 4096.
  const size_t pad =
      AlignUp(before + kSectionHeader + kSectionHeader, alignment) - (before + kSectionHeader);
  AppendSection(data, EFI_SECTION_RAW, host::Bytes(pad - kSectionHeader, 0));
  // Counts on the pad section ending on a 4-byte boundary, so that AppendSection puts nothing
  // before the PE32 header. File offsets that are multiples of 8 keep this true.
  const size_t imageInData = data.size() + kSectionHeader;
  AppendSection(data, EFI_SECTION_PE32, options.pe32);
  if (options.userInterfaceName)
    AppendSection(data, EFI_SECTION_USER_INTERFACE, Ucs2(*options.userInterfaceName));
  if (options.versionString) {
    host::Bytes version = {0, 0};  // build number 0
    host::Bytes text = Ucs2(*options.versionString);
    version.insert(version.end(), text.begin(), text.end());
    AppendSection(data, EFI_SECTION_VERSION, version);
  }
  if ((dataStart + imageInData) % alignment != 0) throw std::logic_error("PE32 image misaligned");
  host::FfsFile file;
  file.name = options.name;
  file.type = EFI_FV_FILETYPE_PEIM;
  file.data = std::move(data);
  file.dataChecksum = false;
  // With a known offset the padding already aligns the image, so the attribute states only what
  // holds for the data there: offset 104 puts the data at 128. Without one, the attribute must ask
  // for the image's full alignment.
  file.dataAlignment =
      options.fileOffset ? AlignmentAt(dataStart, attribute->bytes).bytes : attribute->bytes;
  return StandaloneFile(file);
}

host::Bytes RawFileBytes(const EFI_GUID &name, const host::Bytes &contents, bool large) {
  host::FfsFile file = host::RawFile(name, contents);
  file.dataChecksum = false;
  file.largeFile = large;
  return StandaloneFile(file);
}

host::Bytes StandaloneFile(const host::FfsFile &file) { return host::BuildFfsFile(file, false); }

}  // namespace flashtool
