// The PE32 check: a minimal image that can be loaded in place passes, and
// each of the faults that keep a PEIM from loading before memory is named.
#include "Tools/flashtool/PeImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

struct Section {
  const char *name;
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

constexpr size_t kPe = 0x40, kOptional = kPe + 24, kOptionalSize = 224, kTable = kOptional + kOptionalSize;

// A PE32 image for IA32 with the given sections, alignments and directory
// sizes (imports, relocations).
Bytes Image(std::vector<Section> sections, uint32_t sectionAlignment = 0x40, uint32_t fileAlignment = 0x40,
            uint32_t imports = 0, uint32_t relocations = 0x40) {
  Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPe);
  std::memcpy(b.data() + kPe, "PE\0\0", 4);
  Put16(b, kPe + 4, 0x14C);
  Put16(b, kPe + 6, uint32_t(sections.size()));
  Put16(b, kPe + 20, kOptionalSize);
  Put16(b, kOptional, 0x10B);
  Put32(b, kOptional + 16, 0x240);
  Put32(b, kOptional + 32, sectionAlignment);
  Put32(b, kOptional + 36, fileAlignment);
  Put32(b, kOptional + 56, 0x400);
  Put16(b, kOptional + 68, 11);
  Put32(b, kOptional + 92, 16);
  Put32(b, kOptional + 96 + 8 * 1 + 4, imports);
  Put32(b, kOptional + 96 + 8 * 5 + 4, relocations);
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

const std::vector<Section> kGood = {{".text", 0x240, 0x100, 0x240, 0x100}, {".reloc", 0x340, 0x20, 0x340, 0x40}};

TEST(PeImage, AnImageLoadableInPlacePasses) {
  flashtool::PeReport report = flashtool::InspectPe32(Image(kGood));
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  ASSERT_EQ(report.sections.size(), 2u);
  EXPECT_EQ(report.sections[0].name, ".text");
  EXPECT_EQ(report.entryPoint, 0x240u);
}

struct FaultCase {
  const char *name;
  Bytes image;
  const char *problem;
  friend void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }
};

std::vector<FaultCase> FaultCases() {
  return {
      {"VirtualAddressNotFileOffset", Image({{".text", 0x1000, 0x100, 0x240, 0x100}}), "virtual address differs"},
      {"UninitialisedData", Image({{".data", 0x240, 0x200, 0x240, 0x100}}), "larger in memory"},
      {"AlignmentsDiffer", Image(kGood, 0x1000, 0x40), "section alignment differs"},
      {"NoRelocations", Image(kGood, 0x40, 0x40, 0, 0), "no base relocations"},
      {"Imports", Image(kGood, 0x40, 0x40, 0x28), "imports"},
      {"Constructors", Image({{".CRT", 0x240, 0x10, 0x240, 0x40}}), "global constructors"},
      {"SectionPastTheFile", Image({{".text", 0x240, 0x100, 0x240, 0x1000}}), "past the file's end"},
      {"NotAnImage", Bytes(100, 0), "no DOS header"},
  };
}

class PeFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(PeFaultTest, IsNamed) {
  flashtool::PeReport report = flashtool::InspectPe32(GetParam().image);
  bool found = false;
  for (const std::string &p : report.problems) found = found || p.find(GetParam().problem) != std::string::npos;
  EXPECT_TRUE(found) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Faults, PeFaultTest, testing::ValuesIn(FaultCases()),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(PeImage, MachineOtherThanIa32IsRefused) {
  Bytes image = Image(kGood);
  Put16(image, kPe + 4, 0x8664);
  flashtool::PeReport report = flashtool::InspectPe32(image);
  ASSERT_FALSE(report.problems.empty());
  EXPECT_NE(report.problems.front().find("IA32"), std::string::npos);
}

}  // namespace

#include "Peim/Guids.h"
#include "Tools/flashtool/FirmwareFiles.h"

namespace {

// The PEIM file's PE32 bytes start on the image's alignment at every file
// offset, after the dependency section when there is one.
TEST(FirmwareFiles, PeimImageBytesAreAlignedAtAnyFileOffset) {
  Bytes pe32 = Image(kGood);
  EFI_GUID name = flashtool::ParseGuid("6F2B1A3C-5D4E-4F60-8172-93A4B5C6D7E8");
  Bytes depex = flashtool::DependencyExpression({gFlashImageVerifyPpiGuid, gImageSigningKeyFileGuid});
  ASSERT_EQ(depex.size(), 2 * 17 + 1 + 1u);
  EXPECT_EQ(depex[0], 0x02);
  EXPECT_EQ(depex[34], 0x03);  // AND
  EXPECT_EQ(depex.back(), 0x08);  // END
  for (size_t offset = 0x48; offset < 0x48 + 128; offset += 8) {
    for (const Bytes &dependencies : {Bytes{}, depex}) {
      Bytes file = flashtool::PeimFile(name, pe32, dependencies, offset, 64);
      // Find the PE32 section by walking the sections after the header.
      size_t at = 24;
      size_t imageStart = 0;
      while (at + 4 <= file.size()) {
        uint32_t size = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16);
        if (file[at + 3] == EFI_SECTION_PE32) imageStart = at + 4;
        at = (at + size + 3) / 4 * 4;
      }
      ASSERT_NE(imageStart, 0u);
      EXPECT_EQ((offset + imageStart) % 64, 0u) << offset;
      EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(imageStart), file.end()), pe32);
      EXPECT_EQ(file[17], 0xAA);  // no data checksum: the core relocates XIP images in place
    }
  }
  EXPECT_THROW(flashtool::ParseGuid("not-a-guid"), std::runtime_error);
  EXPECT_EQ(flashtool::ParseGuid("{A78F3C36-F878-4B6B-B1D6-7E2F27C09A20}").Data1, 0xA78F3C36u);
}

}  // namespace
