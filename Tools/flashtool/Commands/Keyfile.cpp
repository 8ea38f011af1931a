// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool keyfile: the key's modulus as the running firmware holds it
// (the key file's data, a RAW file of it, or a volume holding that file).
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/KeyArguments.h"
#include "Tools/flashtool/KeyPolicy.h"

namespace flashtool {
namespace {

// Turns an RSA key's modulus into a key file of the chosen format and puts it at the output path
// in one step. Run settles arguments and paths first, then loads the key, holds it to the key-file
// policy and the expected fingerprint, and builds the bytes. A dry run goes through the same steps
// and reports the same size, but replaces the write with an access check.
class KeyfileCommand : public Command {
 public:
  std::string Name() const override { return "keyfile"; }

  void Define(CommandLine &line) override {
    key_.Define(line);
    line.Option("-o", output_);
    line.Option("--format", format_);
    line.Flag("--dry-run", dryRun_, "report options");
    report_.Define(line);
  }

  int Run(Output &out) override {
    Require(key_.Given(), "--key", Name());
    Require(!output_.empty(), "-o", Name());
    const std::string &format = OneOf(format_, "--format", {"raw", "ffs", "fv"});
    FilePlan plan;
    AddKeyInputs(plan, key_);
    // Comes before LoadKey, so that a path conflict ends the run before the key is touched.
    plan.Write(output_).Check();
    if (dryRun_) plan.CheckWritable();
    // The key file's bytes take standard output here, and a report printed there would mix with
    // them.
    if (IsStandardStream(output_)) out.ReportOnStandardError();
    host::RsaKey key = LoadKey(key_);
    CheckKeyPolicy(key, KeyUse::kKeyFile, Shown(key_.location));
    CheckExpectedKey(key_, ModulusFingerprint(key));
    // Only "raw" and "ffs" are tested; the remaining word, "fv", falls to the last branch. A word
    // added to the list above needs its own test here, or it would yield a volume.
    Bytes file = KeyFile(key.Modulus(), format == "raw"   ? KeyFormat::kRaw
                                        : format == "ffs" ? KeyFormat::kFfs
                                                          : KeyFormat::kFv);
    if (!dryRun_) WriteFileAtomically(output_, file);
    Report report;
    report.Add("output", "wrote", output_)
        .Add("format", "as", format)
        .Add("bytes", "bytes", uint64_t(file.size()))
        .Add("key", "key", KeyReport(key, key_.location));
    AddDryRun(report, dryRun_);
    out.Print(report, report_.json, report_.quiet);
    return kExitDone;
  }

 private:
  KeyArguments key_;
  std::string output_, format_ = "raw";
  bool dryRun_ = false;
  ReportFlags report_;
};

}  // namespace

std::unique_ptr<Command> MakeKeyfileCommand() { return std::make_unique<KeyfileCommand>(); }

}  // namespace flashtool
