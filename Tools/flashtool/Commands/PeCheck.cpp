// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool pecheck: a PE32 image checked for loading in place before
// memory, and its sections; exit 1 when a check fails.
#include <iomanip>

#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/PeImage.h"

namespace flashtool {
namespace {

// Inspects one PE32 or PE32+ image and prints its header values, its sections and then one line
// for each problem found. The whole file is read into memory, InspectPe32 turns it into a report,
// and the rest of Run only formats that report. The problem list alone decides the exit status.
class PeCheckCommand : public Command {
 public:
  std::string Name() const override { return "pecheck"; }
  void Define(CommandLine &line) override { line.Option("IMAGE", image_); }

  int Run(Output &output) override {
    Require(!image_.empty(), "an IMAGE", Name());
    std::ostream &out = output.Text();
    PeReport report = InspectPe32(ReadFile(image_, InputKind::kPe32));
    // std::hex stays set on the stream, so each statement that uses it ends with std::dec;
    // otherwise later decimal sizes would print in hexadecimal.
    out << image_ << (report.pe32Plus ? ": PE32+, entry 0x" : ": PE32, entry 0x") << std::hex
        << report.entryPoint << ", image size 0x" << report.imageSize << ", alignment 0x"
        << report.sectionAlignment << std::dec << "\n";
    out << "  machine 0x" << std::hex << report.machine << ", subsystem 0x" << report.subsystem
        << ", file alignment 0x" << report.fileAlignment << ", relocations 0x"
        << report.relocationSize << " bytes, imports 0x" << report.importSize << " bytes"
        << std::dec << "\n";
    for (const PeSection &s : report.sections) {
      // setw holds for the next field only, while left and right stay set, so both are given anew
      // for each section.
      out << "  " << std::left << std::setw(8) << s.name << " " << std::right << std::setw(7)
          << s.rawSize << " bytes at 0x" << std::hex << s.virtualAddress << std::dec << "\n";
    }
    for (const std::string &problem : report.problems) out << image_ << ": " << problem << "\n";
    return report.problems.empty() ? kExitDone : kExitNotVerified;
  }

 private:
  std::string image_;
};

}  // namespace

std::unique_ptr<Command> MakePeCheckCommand() { return std::make_unique<PeCheckCommand>(); }

}  // namespace flashtool
