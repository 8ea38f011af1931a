// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool attach: the second step of a signature made elsewhere. Puts
// the signature into the prepared buffer's region, and writes the signed
// buffer only when the module accepts it under the key (exit 1 otherwise).
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/ImageChecks.h"
#include "Tools/flashtool/KeyArguments.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/ModuleOnHost.h"
#include "Tools/flashtool/SigningRecord.h"

namespace flashtool {
namespace {

// Carries a prepared buffer and a signature through one fixed sequence: check the arguments and
// paths, load the key, resolve the layout, place the signature in memory, have the module verify
// the result, and only then write. Define binds the command line to the fields that Run reads. No
// output is created before the verdict is known, so an earlier exception or a rejected signature
// leaves existing files as they were. Both the accepted and the rejected path end in a printed
// report.
class AttachCommand : public Command {
 public:
  std::string Name() const override { return "attach"; }

  void Define(CommandLine &line) override {
    key_.Define(line);
    line.Option("--signature", signature_);
    line.Option("PREPARED", prepared_);
    line.Option("-o", output_);
    line.Flag("--force", force_);
    line.Option("--record", record_);
    line.Flag("--dry-run", dryRun_, "report options");
    report_.Define(line);
  }

  int Run(Output &out) override {
    Require(key_.Given(), "--key", Name());
    Require(!signature_.empty(), "--signature", Name());
    Require(!prepared_.empty(), "a PREPARED buffer", Name());
    Require(!output_.empty(), "-o", Name());
    FilePlan plan;
    // The plan gathers the paths, the key's included, and is checked before the key or the buffer
    // is read. A new option that names a file has to be added here too.
    AddKeyInputs(plan, key_);
    plan.Read(prepared_).Read(signature_).Write(output_);
    if (record_) plan.Write(*record_);
    plan.Check();
    if (dryRun_) plan.CheckWritable();
    // With the signed buffer on standard output, the report has to go elsewhere, or its text would
    // mix with the image bytes.
    if (IsStandardStream(output_)) out.ReportOnStandardError();

    host::RsaKey key = LoadKey(key_);
    CheckExpectedKey(key_, ModulusFingerprint(key));
    Bytes buffer = ReadFile(prepared_, InputKind::kImage);
    LayoutReport layout = ResolveLayout(buffer);
    if (layout.status != EFI_SUCCESS) {
      throw FileError(prepared_, "the layout does not resolve: it " + layout.reason, "image");
    }
    // The layout found in the buffer, not an option, picks the key use to check: this command has
    // no layout option that could contradict the buffer.
    CheckKeyPolicy(key, layout.marked ? KeyUse::kMarkedSignature : KeyUse::kPlainSignature,
                   Shown(key_.location));
    // This test has to precede PlaceSignature, which fills the same region and would hide whether
    // it still held the placeholder.
    if (!force_ && !HoldsPlaceholder(buffer)) {
      throw FileError(prepared_,
                      "the signature region holds more than the placeholder that flashtool "
                      "digest writes: it is signed already (--force replaces it)",
                      "image");
    }
    Bytes signature = ReadFile(signature_, InputKind::kSignature);
    // Hashed now because PlaceSignature changes buffer in place; taken later, the record would
    // show one hash for both the prepared and the signed file. Without --record the string stays
    // empty and is not used.
    const std::string preparedSha256 = record_ ? Sha256Hex(buffer) : "";
    InStage("signature", signature_, [&] { PlaceSignature(buffer, signature); });
    EFI_STATUS status = KeyedModule(key).Verify(buffer);
    Report report;
    report.Add("input", "attached to", prepared_).Add("output", "to", output_);
    AddLayout(report, layout);
    report.Add("key", "key", KeyReport(key, key_.location));
    report.Add("status", "status", host::StatusName(status))
        .Add("accepted", "accepted", status == EFI_SUCCESS);
    // A rejection is a result, not an exception: the status and the reason go into the report, and
    // the last argument is a fixed false, so the quiet flag does not apply to it.
    if (status != EFI_SUCCESS) {
      report.Add("why", "why",
                 "the module does not accept this signature under the key; nothing was written");
      out.Print(report, report_.json, false);
      return kExitNotVerified;
    }
    // A dry run has passed the same key, layout and module checks by this point and skips just the
    // writing, so its exit code still tells whether the signature is accepted.
    if (!dryRun_) {
      OutputSet outputs;
      AtomicFile &file = outputs.Add(output_);
      file.Write(buffer);
      if (record_) {
        Signed entry{prepared_,
                     preparedSha256,
                     output_,
                     Sha256Hex(buffer),
                     layout,
                     FindExcludedVolume(buffer.data() + layout.imageOffset, layout.imageLength),
                     host::Digest::kSha256};
        outputs.Add(*record_).Write(SigningRecord(key, key_.location, {entry}));
      }
      // The commit comes after the record is built, so an exception while building it is raised
      // before either file has been committed.
      outputs.CommitAll();
    }
    AddDryRun(report, dryRun_);
    out.Print(report, report_.json, report_.quiet);
    return kExitDone;
  }

 private:
  KeyArguments key_;
  std::string signature_, prepared_, output_;
  std::optional<std::string> record_;
  bool force_ = false, dryRun_ = false;
  ReportFlags report_;
};

}  // namespace

std::unique_ptr<Command> MakeAttachCommand() { return std::make_unique<AttachCommand>(); }

}  // namespace flashtool
