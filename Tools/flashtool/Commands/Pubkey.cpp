// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool pubkey: a key's public half as PEM (SubjectPublicKeyInfo), from
// a key file or from the token or TPM that holds the key.
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/KeyArguments.h"
#include "Tools/flashtool/KeyPolicy.h"

namespace flashtool {
namespace {

class PubkeyCommand : public Command {
 public:
  std::string Name() const override { return "pubkey"; }

  void Define(CommandLine &line) override {
    key_.Define(line);
    line.Option("-o", output_);
    report_.Define(line);
  }

  int Run(Output &out) override {
    Require(key_.Given(), "--key", Name());
    Require(!output_.empty(), "-o", Name());
    FilePlan plan;
    AddKeyInputs(plan, key_);
    plan.Write(output_).Check();
    if (IsStandardStream(output_)) out.ReportOnStandardError();
    host::RsaKey key = LoadKey(key_);
    CheckExpectedKey(key_, ModulusFingerprint(key));
    const std::string pem = InStage("key", Shown(key_.location), [&] { return key.PublicPem(); });
    WriteFileAtomically(output_, Bytes(pem.begin(), pem.end()));
    Report report;
    report.Add("output", "wrote", output_).Add("key", "key", KeyReport(key, key_.location));
    out.Print(report, report_.json, report_.quiet);
    return kExitDone;
  }

 private:
  KeyArguments key_;
  std::string output_;
  ReportFlags report_;
};

}  // namespace

std::unique_ptr<Command> MakePubkeyCommand() { return std::make_unique<PubkeyCommand>(); }

}  // namespace flashtool
