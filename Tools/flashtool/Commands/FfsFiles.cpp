// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool ffs peim, ffs raw and ffs depex: firmware files, as EDK2's
// GenFfs writes them (FirmwareFiles.h).
#include "Host/VolumeBuilder.h"
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/FirmwareFiles.h"
#include "Tools/flashtool/PeImage.h"

namespace flashtool {
namespace {

// Builds three kinds of firmware output from the command line: a PEIM file around a PE32 image, a
// RAW file around arbitrary data, and a dependency expression. The three Run methods take the same
// path: require the options, check the paths, move the text off standard output if bytes go there,
// build the result in memory, write it atomically and print a summary. Since the write comes after
// the building, input that fails to parse or fit leaves an existing output alone.
class FfsPeimCommand : public Command {
 public:
  std::string Name() const override { return "ffs peim"; }

  void Define(CommandLine &line) override {
    line.Option("--pe32", pe32_);
    line.Option("--name", name_);
    line.Option("--depex", dependencies_);
    line.Option("--offset", offset_);
    line.Option("--ui", userInterfaceName_);
    line.Option("--version-string", versionString_);
    line.Option("-o", output_);
  }

  int Run(Output &output) override {
    Require(!pe32_.empty(), "--pe32", Name());
    Require(!name_.empty(), "--name", Name());
    Require(!output_.empty(), "-o", Name());
    FilePlan().Read(pe32_).Write(output_).Check();
    // Must come before Text() is used, since the summary would otherwise land among the bytes of
    // the file.
    if (IsStandardStream(output_)) output.ReportOnStandardError();
    PeimFileOptions options;
    // Left unset without --offset, so that "no offset given" stays distinct from an offset of
    // zero; the summary mentions an offset only when one is set.
    if (offset_) options.fileOffset = ParseFileOffset(*offset_);
    options.pe32 = ReadFile(pe32_, InputKind::kPe32);
    PeReport report = InspectPe32(options.pe32);
    // Only the first problem is reported, and it ends the command. The test has to stay ahead of
    // the use of sectionAlignment, which comes from the same inspection.
    if (!report.problems.empty()) throw FileError(pe32_, report.problems.front());
    // Kept in a local because the summary needs to know later whether the list was empty.
    const std::vector<EFI_GUID> dependencies = ParseGuids(dependencies_);
    options.name = ParseGuid(name_);
    options.imageAlignment = report.sectionAlignment;
    options.dependencies = DependencyExpression(dependencies);
    options.userInterfaceName = userInterfaceName_;
    options.versionString = versionString_;
    Bytes file = InStage("image", pe32_, [&] { return PeimFile(options); });
    WriteFileAtomically(output_, file);
    // Read back from the Attributes byte in the finished file's header, so the summary shows the
    // alignment the file really declares. It is printed beside the image's own alignment because
    // the two are separate values and may differ.
    const uint32_t dataAlignment =
        host::DataAlignmentOf(file[offsetof(EFI_FFS_FILE_HEADER, Attributes)]);
    output.Text() << "wrote " << output_ << ": PEIM file of " << file.size()
                  << " bytes, data alignment " << dataAlignment
                  << (options.fileOffset ? " at offset " + std::to_string(*options.fileOffset) : "")
                  << " (image alignment " << report.sectionAlignment << ")"
                  << (dependencies.empty() ? ", no dependency section"
                                           : ", with a dependency section")
                  << "\n";
    return kExitDone;
  }

 private:
  std::string pe32_, name_, output_;
  // An empty list is allowed and means a file without a dependency section.
  std::vector<std::string> dependencies_;
  std::optional<std::string> offset_, userInterfaceName_, versionString_;
};

// Unlike ffs peim, this command does not inspect its input: the contents are passed on as they
// are, and size is the one limit for which it has a message of its own.
class FfsRawCommand : public Command {
 public:
  std::string Name() const override { return "ffs raw"; }

  void Define(CommandLine &line) override {
    line.Option("--name", name_);
    line.Option("--data", data_);
    line.Flag("--large", large_);
    line.Option("-o", output_);
  }

  int Run(Output &output) override {
    Require(!name_.empty(), "--name", Name());
    Require(!data_.empty(), "--data", Name());
    Require(!output_.empty(), "-o", Name());
    FilePlan().Read(data_).Write(output_).Check();
    if (IsStandardStream(output_)) output.ReportOnStandardError();
    Bytes contents = ReadFile(data_, InputKind::kData);
    Bytes file;
    // RawFileBytes reports an oversize as std::length_error, which is translated here, where the
    // path and the --large option are known. A 24-bit size ends at 16777215 and counts the file
    // header too, so data just under 16 MiB can already be too large. Other exceptions, such as
    // one from ParseGuid, pass through unchanged.
    try {
      file = RawFileBytes(ParseGuid(name_), contents, large_);
    } catch (const std::length_error &) {
      throw FileError(data_,
                      "too large for a file's 24-bit size (16 MiB); --large makes a large file, "
                      "which volumes of the firmware file system 3 hold");
    }
    WriteFileAtomically(output_, file);
    output.Text() << "wrote " << output_ << ": " << (large_ ? "large " : "") << "RAW file of "
                  << file.size() << " bytes\n";
    return kExitDone;
  }

 private:
  std::string name_, data_, output_;
  bool large_ = false;
};

// Reads no input file, so its plan holds just the output. Having no --ppi is not an error: the
// empty list gives an expression that is TRUE, whereas ffs peim without --depex leaves the section
// out.
class FfsDepexCommand : public Command {
 public:
  std::string Name() const override { return "ffs depex"; }

  void Define(CommandLine &line) override {
    line.Option("--ppi", ppis_);
    line.Option("-o", output_);
  }

  int Run(Output &output) override {
    Require(!output_.empty(), "-o", Name());
    FilePlan().Write(output_).Check();
    if (IsStandardStream(output_)) output.ReportOnStandardError();
    const std::vector<EFI_GUID> guids = ParseGuids(ppis_);
    Bytes depex = DependencyExpressionFile(guids);
    WriteFileAtomically(output_, depex);
    output.Text() << "wrote " << output_ << ": " << depex.size() << "-byte dependency expression, "
                  << (guids.empty() ? "TRUE (no PPI needed)"
                                    : std::to_string(guids.size()) + " PPIs, all required")
                  << "\n";
    return kExitDone;
  }

 private:
  std::vector<std::string> ppis_;
  std::string output_;
};

}  // namespace

std::unique_ptr<Command> MakeFfsPeimCommand() { return std::make_unique<FfsPeimCommand>(); }
std::unique_ptr<Command> MakeFfsRawCommand() { return std::make_unique<FfsRawCommand>(); }
std::unique_ptr<Command> MakeFfsDepexCommand() { return std::make_unique<FfsDepexCommand>(); }

}  // namespace flashtool
