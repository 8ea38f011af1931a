// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool inspect: a buffer's layout, regions and excluded volume, and
// whether it looks signed (exit 1 when its layout is refused or it does
// not).
#include "Host/StatusNames.h"
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageChecks.h"

namespace flashtool {
namespace {

// Reports what a buffer contains and whether it looks signed, without a key and without asking the
// module to verify it. The optional why steers the outcome: once set, it makes the signed entry
// false, adds the reason and selects the exit code.
class InspectCommand : public Command {
 public:
  std::string Name() const override { return "inspect"; }

  void Define(CommandLine &line) override {
    line.Option("SIGNED", signed_);
    line.Flag("--json", json_, "report options");
  }

  int Run(Output &out) override {
    Require(!signed_.empty(), "a SIGNED buffer", Name());
    MappedFile buffer(signed_, InputKind::kImage);
    LayoutReport layout = ResolveLayout(buffer.data(), buffer.size());
    Report report;
    report.Add("file", "file", signed_);
    std::optional<std::string> why;
    // attach throws for a refused layout, but here it is a finding to report. The layout's offsets
    // are used only in the other branch.
    if (layout.status != EFI_SUCCESS) {
      report.Add("status", "status", host::StatusName(layout.status));
      why = "the layout is refused: it " + layout.reason;
    } else {
      AddLayout(report, layout);
      why = WhyNotSigned(buffer.data(), buffer.size(), layout);
      // The volume search runs only if the buffer looks signed; otherwise the report gets an empty
      // value.
      AddExcludedVolume(
          report, why ? std::nullopt
                      : FindExcludedVolume(buffer.data() + layout.imageOffset, layout.imageLength));
    }
    report.Add("signed", "signed", !why.has_value());
    if (why) report.Add("why", "why", *why);
    out.Print(report, json_, false);
    return why ? kExitNotVerified : kExitDone;
  }

 private:
  std::string signed_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeInspectCommand() { return std::make_unique<InspectCommand>(); }

}  // namespace flashtool
