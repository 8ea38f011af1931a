// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool sample-image: the demo's sample firmware image.
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"

namespace flashtool {
namespace {

// Builds the sample firmware image in memory, writes it in one step and tells where its excluded
// volume lies, as an offset and a length in decimal.
class SampleImageCommand : public Command {
 public:
  std::string Name() const override { return "sample-image"; }

  void Define(CommandLine &line) override { line.Option("-o", output_); }

  int Run(Output &out) override {
    Require(!output_.empty(), "-o", Name());
    FilePlan().Write(output_).Check();
    if (IsStandardStream(output_)) out.ReportOnStandardError();
    ExcludedVolume excluded;
    // SampleFirmwareImage fills `excluded` while it builds the image, so the line that prints the
    // offset and length must come after this call.
    WriteFileAtomically(output_, SampleFirmwareImage(&excluded));
    out.Text() << "wrote " << output_ << "; excluded volume at offset " << excluded.offset
               << ", length " << excluded.length << "\n";
    return kExitDone;
  }

 private:
  std::string output_;
};

}  // namespace

std::unique_ptr<Command> MakeSampleImageCommand() { return std::make_unique<SampleImageCommand>(); }

}  // namespace flashtool
