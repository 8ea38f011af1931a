// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PE32 check: a minimal image that can be loaded in place passes, and
// each of the faults that keep a PEIM from loading before memory is named.
#include <gtest/gtest.h>

#include <cstring>

#include "Tests/Tools/PeImageFixture.h"
#include "Tools/flashtool/PeImage.h"

namespace {

using namespace pe_fixture;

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
      {"VirtualAddressNotFileOffset", Image({{".text", 0x1000, 0x100, 0x240, 0x100}}),
       "virtual address differs"},
      {"UninitialisedData", Image({{".data", 0x240, 0x200, 0x240, 0x100}}), "larger in memory"},
      {"AlignmentsDiffer", Image(kGood, 0x1000, 0x40), "section alignment differs"},
      {"NoRelocations", Image(kGood, 0x40, 0x40, 0, 0), "no base relocations"},
      {"Imports", Image(kGood, 0x40, 0x40, 0x28), "imports"},
      {"Constructors", Image({{".CRT", 0x240, 0x10, 0x240, 0x40}}), "global constructors"},
      {"SectionPastTheFile", Image({{".text", 0x240, 0x100, 0x240, 0x1000}}),
       "past the file's end"},
      {"NotAnImage", Bytes(100, 0), "no DOS header"},
  };
}

class PeFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(PeFaultTest, IsNamed) {
  flashtool::PeReport report = flashtool::InspectPe32(GetParam().image);
  bool found = false;
  for (const std::string &p : report.problems)
    found = found || p.find(GetParam().problem) != std::string::npos;
  EXPECT_TRUE(found) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Faults, PeFaultTest, testing::ValuesIn(FaultCases()),
                         [](const auto &p) { return std::string(p.param.name); });

// PE32 goes with IA32 and PE32+ with X64: the X64 image passes, with its
// directories read where PE32+ has them; either header with the other's
// machine is refused.
TEST(PeImage, EachHeaderWithItsMachine) {
  flashtool::PeReport x64 = flashtool::InspectPe32(Image(kGood, 0x40, 0x40, 0, 0x40, true));
  EXPECT_TRUE(x64.problems.empty()) << x64.problems.front();
  EXPECT_TRUE(x64.pe32Plus);
  EXPECT_EQ(x64.relocationSize, 0x40u);
  EXPECT_EQ(x64.sections.size(), 2u);
  // X64 code needs no relocation table unless its relocations were stripped.
  EXPECT_TRUE(flashtool::InspectPe32(Image(kGood, 0x40, 0x40, 0, 0, true)).problems.empty());
  Bytes stripped = Image(kGood, 0x40, 0x40, 0, 0, true);
  Put16(stripped, kPe + 22, 0x0001);
  EXPECT_FALSE(flashtool::InspectPe32(stripped).problems.empty());
  Bytes ia32Header = Image(kGood);
  Put16(ia32Header, kPe + 4, 0x8664);
  Bytes x64Header = Image(kGood, 0x40, 0x40, 0, 0x40, true);
  Put16(x64Header, kPe + 4, 0x14C);
  for (const auto &[image, machine] :
       {std::pair{ia32Header, "IA32"}, std::pair{x64Header, "X64"}}) {
    flashtool::PeReport report = flashtool::InspectPe32(image);
    ASSERT_FALSE(report.problems.empty());
    EXPECT_NE(report.problems.front().find(machine), std::string::npos) << report.problems.front();
  }
}

}  // namespace

#include <algorithm>

#include "Peim/Guids.h"
#include "Tests/Support/StatusAssertions.h"
#include "Tools/flashtool/FirmwareFiles.h"

namespace {

// The sections of a firmware file, in order: (type, offset of the data in
// the file, data).
struct FileSection {
  uint8_t type;
  size_t at;
  Bytes data;
};
std::vector<FileSection> Sections(const Bytes &file) {
  std::vector<FileSection> sections;
  size_t at = 24;
  while (at + 4 <= file.size()) {
    uint32_t size = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16);
    sections.push_back(
        {file[at + 3], at + 4,
         Bytes(file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + size))});
    at = (at + size + 3) / 4 * 4;
  }
  return sections;
}

size_t ImageStart(const Bytes &file) {
  for (const FileSection &s : Sections(file)) {
    if (s.type == EFI_SECTION_PE32) return s.at;
  }
  return 0;
}

// The PEIM file's PE32 bytes start on the image's alignment at every file
// offset, after the dependency section when there is one, and the file's
// data-alignment attribute states the alignment its data has there.
TEST(FirmwareFiles, PeimImageBytesAreAlignedAtAnyFileOffset) {
  Bytes pe32 = Image(kGood);
  EFI_GUID name = flashtool::ParseGuid("0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F");
  Bytes depex =
      flashtool::DependencyExpression({gFlashImageVerifyPpiGuid, gImageSigningKeyFileGuid});
  ASSERT_EQ(depex.size(), 2 * 17 + 1 + 1u);
  EXPECT_EQ(depex[0], 0x02);
  EXPECT_EQ(depex[34], 0x03);     // AND
  EXPECT_EQ(depex.back(), 0x08);  // END
  for (size_t offset = 0x48; offset < 0x48 + 256; offset += 8) {
    for (const Bytes &dependencies : {Bytes{}, depex}) {
      flashtool::PeimFileOptions options{name,   pe32,         64,          dependencies,
                                         offset, std::nullopt, std::nullopt};
      Bytes file = flashtool::PeimFile(options);
      size_t imageStart = ImageStart(file);
      ASSERT_NE(imageStart, 0u);
      EXPECT_EQ((offset + imageStart) % 64, 0u) << offset;
      EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(imageStart), file.end()), pe32);
      EXPECT_EQ(file[17], 0xAA);  // no data checksum: the core relocates XIP images in place
      uint32_t stated = host::DataAlignmentOf(file[19]);
      EXPECT_EQ((offset + 24) % stated, 0u) << offset;
      EXPECT_LE(stated, 128u);
      EXPECT_EQ(file[23], 0x07);  // standalone: the polarity-0 state, as GenFfs writes it
    }
  }
  EXPECT_THROW(flashtool::ParseGuid("not-a-guid"), std::runtime_error);
  EXPECT_EQ(flashtool::ParseGuid("{B78F3C36-F878-4B6B-B1D6-7E2F27C09A21}").Data1, 0xB78F3C36u);
}

// Without an offset the attribute carries the alignment: a volume builder
// that honours it puts the image on its alignment after files of any size.
TEST(FirmwareFiles, PeimWithoutOffsetIsAlignedByItsAttribute) {
  Bytes pe32 = Image(kGood);
  flashtool::PeimFileOptions options{flashtool::ParseGuid("0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F"),
                                     pe32,
                                     64,
                                     {},
                                     std::nullopt,
                                     "FlashImageVerifyPeim",
                                     "1.1.0"};
  Bytes file = flashtool::PeimFile(options);
  EXPECT_EQ(host::DataAlignmentOf(file[19]), 128u);
  std::vector<FileSection> sections = Sections(file);
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_STATUS(sections[0].type, EFI_SECTION_RAW);
  EXPECT_EQ(sections[1].type, EFI_SECTION_PE32);
  EXPECT_EQ((sections[1].at - 24) % 64, 0u);
  EXPECT_STATUS(sections[2].type, EFI_SECTION_USER_INTERFACE);
  const char ui[] = "FlashImageVerifyPeim";
  ASSERT_EQ(sections[2].data.size(), 2 * sizeof ui);
  for (size_t i = 0; i < sizeof ui; ++i) EXPECT_EQ(sections[2].data[2 * i], uint8_t(ui[i]));
  EXPECT_STATUS(sections[3].type, EFI_SECTION_VERSION);
  EXPECT_EQ(sections[3].data.size(), 2 + 2 * sizeof "1.1.0");
  // Placed by our builder after a file of every size up to a few alignments.
  for (size_t filler = 0; filler < 400; filler += 8) {
    host::FfsFile peim;
    peim.name = options.name;
    peim.type = EFI_FV_FILETYPE_PEIM;
    peim.data.assign(file.begin() + 24, file.end());
    peim.dataChecksum = false;
    peim.dataAlignment = 128;
    Bytes volume = host::VolumeBuilder()
                       .AddFile(host::RawFile(gImageSigningKeyFileGuid, Bytes(filler, 1)))
                       .AddFile(peim)
                       .Build();
    auto at = std::search(volume.begin(), volume.end(), pe32.begin(), pe32.end());
    ASSERT_NE(at, volume.end());
    EXPECT_EQ(size_t(at - volume.begin()) % 64, 0u) << filler;
  }
  options.imageAlignment = 128 * 1024;
  EXPECT_THROW(flashtool::PeimFile(options), std::runtime_error);
}

TEST(FirmwareFiles, FileOffsetsAreNonNegativeMultiplesOfEight) {
  EXPECT_EQ(flashtool::ParseFileOffset("72"), 72u);
  EXPECT_EQ(flashtool::ParseFileOffset("0x48"), 72u);
  for (const char *bad : {"-8", "0x49", "12", "", "0x", "8k", "18446744073709551608"}) {
    EXPECT_THROW(flashtool::ParseFileOffset(bad), std::runtime_error) << bad;
  }
}

}  // namespace
