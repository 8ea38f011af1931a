// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool verify: the module's verdict on a signed buffer, through its
// in-place form on a read-only mapping of the file (the default form's
// verdict for every buffer, without copying the image), with the key of a
// firmware image's key file or of a key. Exit 0 only for EFI_SUCCESS.
#include "Host/ModuleRunner.h"
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/ImageChecks.h"
#include "Tools/flashtool/KeyArguments.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/ModuleOnHost.h"
#include "Tools/flashtool/SigningRecord.h"

namespace flashtool {
namespace {

class VerifyCommand : public Command {
 public:
  std::string Name() const override { return "verify"; }

  void Define(CommandLine &line) override {
    line.Option("--firmware", firmware_);
    key_.Define(line);
    line.Option("SIGNED", signed_);
    report_.Define(line);
  }

  int Run(Output &out) override {
    if (firmware_.has_value() == key_.Given()) {
      throw ToolError("arguments",
                      "verify needs one of --firmware and --key (see flashtool help verify)",
                      kExitUsage);
    }
    Require(!signed_.empty(), "a SIGNED buffer", Name());
    host::PeiFoundation foundation;
    foundation.SetFillNewMemory(false);
    Report report;
    report.Add("file", "file", signed_);
    std::optional<std::string> fingerprint = LoadKeyVolume(foundation, report);
    MappedFile buffer(signed_, InputKind::kImage);
    if (host::DispatchModule(foundation) == nullptr) {
      throw std::runtime_error("the module did not install its PPI");
    }
    std::optional<Bytes> keyFile = KeyFileData();
    if (firmware_) {
      if (keyFile) {
        fingerprint = Sha256Hex(*keyFile);
        report.Add("key_file", "key file",
                   Report()
                       .Add("bytes", "bytes", uint64_t(keyFile->size()))
                       .Add("fingerprint", "SHA-256", *fingerprint));
      } else {
        report.Add("key_file", "key file", Absent{});
      }
    }
    if (key_.expectFingerprint) {
      try {
        CheckExpectedKey(key_, fingerprint);
      } catch (const ToolError &e) {
        if (e.exitStatus() != kExitNotVerified) throw;
        report.Add("verified", "verified", false).Add("why", "why", e.what());
        out.Print(report, report_.json, false);
        return kExitNotVerified;
      }
    }
    LayoutReport layout = ResolveLayout(buffer.data(), buffer.size());
    if (layout.status == EFI_SUCCESS) AddLayout(report, layout);
    const host::MemoryUsage before = foundation.Usage();
    EFI_STATUS status = VerifyReadOnly(buffer.data(), buffer.size());
    const host::MemoryUsage consumed = Difference(foundation.Usage(), before);
    report.Add("status", "status", host::StatusName(status))
        .Add("verified", "verified", status == EFI_SUCCESS);
    if (status != EFI_SUCCESS) report.Add("why", "why", Why(status, layout, keyFile, buffer));
    report.Add("memory", "consumed", MemoryReport(consumed));
    out.Print(report, report_.json, report_.quiet && status == EFI_SUCCESS);
    return status == EFI_SUCCESS ? kExitDone : kExitNotVerified;
  }

 private:
  // The key's volume in the foundation, from --firmware or --key; returns
  // the key's fingerprint when it came from --key.
  std::optional<std::string> LoadKeyVolume(host::PeiFoundation &foundation, Report &report) {
    if (firmware_) {
      if (foundation.AddVolumesFromImage(ReadFile(*firmware_, InputKind::kFirmware)) == 0) {
        throw FileError(*firmware_, "no firmware volume found");
      }
      return std::nullopt;
    }
    host::RsaKey key = LoadKey(key_);
    CheckKeyPolicy(key, KeyUse::kKeyFile, Shown(key_.location));
    report.Add("key", "key", KeyReport(key, key_.location));
    foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
    return ModulusFingerprint(key);
  }

  // Why the module refused: an unsigned buffer says so first.
  static std::string Why(EFI_STATUS status, const LayoutReport &layout,
                         const std::optional<Bytes> &keyFile, const MappedFile &buffer) {
    if (layout.status == EFI_SUCCESS) {
      if (std::optional<std::string> why = WhyNotSigned(buffer.data(), buffer.size(), layout)) {
        return "not signed: " + *why;
      }
    }
    return WhyRefused(status, layout, keyFile);
  }

  std::optional<std::string> firmware_;
  KeyArguments key_;
  std::string signed_;
  ReportFlags report_;
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }

}  // namespace flashtool
