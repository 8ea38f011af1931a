// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool demo: the sample image signed with a test key in both layouts
// and both digests, each buffer verified through the module on our PEI
// foundation, then one signed byte and one excluded byte changed; a table
// of the verdicts.
#include <iomanip>

#include "Host/ModuleRunner.h"
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/ModuleOnHost.h"

namespace flashtool {
namespace {

// Runs a self-check over four cases, two layouts by two digests, and prints a table row for each.
// Run makes one key, one sample image and one module that the rows share; Row signs the image,
// derives two altered copies and calls the module on all three buffers. A row is good only if the
// three verdicts and the three buffer restorations are as expected, and a single bad row changes
// the exit code.
class DemoCommand : public Command {
 public:
  std::string Name() const override { return "demo"; }
  void Define(CommandLine &) override {}

  int Run(Output &output) override {
    std::ostream &out = output.Text();
    out << "Generating a TEST KEY (2048-bit RSA, e = " << host::ModuleExponent()
        << ") for this demo only: never ship images signed with it.\n";
    host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
    ExcludedVolume excluded;
    // The call also fills excluded. Its offset counts from the start of the image, so Row has to
    // add the layout's imageOffset before using it on a signed buffer.
    Bytes image = SampleFirmwareImage(&excluded);
    out << "Sample firmware image: " << image.size()
        << " bytes in three volumes; the variable store at offset " << excluded.offset << " ("
        << excluded.length << " bytes) is excluded from the signature.\n\n";
    KeyedModule module(key);
    out << std::left << std::setw(8) << "layout" << std::setw(9) << "digest" << std::setw(24)
        << "as signed" << std::setw(24) << "signed byte changed" << std::setw(24)
        << "excluded byte changed"
        << "memory per call\n";
    bool allAsExpected = true;
    for (Layout layout : {Layout::kPlain, Layout::kMarked}) {
      for (host::Digest digest : {host::Digest::kSha256, host::Digest::kSha1}) {
        // Row stands to the left of && so that it runs even after a failure; the other way round,
        // short-circuiting would drop the remaining rows from the table.
        allAsExpected = Row(out, module, key, image, excluded, layout, digest) && allAsExpected;
      }
    }
    out << "\nEvery buffer was restored byte for byte after each call.\n";
    return allAsExpected ? kExitDone : kExitNotVerified;
  }

 private:
  static bool Row(std::ostream &out, KeyedModule &module, const host::RsaKey &key,
                  const Bytes &image, const ExcludedVolume &excluded, Layout layout,
                  host::Digest digest) {
    SignOptions options;
    options.layout = layout;
    options.digest = digest;
    Bytes signedImage = SignImage(image, key, options);
    LayoutReport where = ResolveLayout(signedImage);
    Bytes tampered = signedImage;
    // Flipping a bit changes the byte whatever it held. Index 100 counts from the image start, and
    // must stay outside the excluded volume, or the expected violation would not occur.
    tampered[where.imageOffset + 100] ^= 0x01;
    Bytes excludedChanged = signedImage;
    // Picks the last excluded byte: an offset of 4096 and a length of 8192 give image byte 12287.
    // An exclusion that ended one byte early would show up here as a violation.
    excludedChanged[where.imageOffset + excluded.offset + excluded.length - 1] ^= 0x01;
    // CallVerify is used directly because the row needs consumed and bufferRestored as well as the
    // status.
    host::VerifyOutcome asSigned = host::CallVerify(module.foundation, *module.ppi, signedImage);
    host::VerifyOutcome changed = host::CallVerify(module.foundation, *module.ppi, tampered);
    host::VerifyOutcome outside = host::CallVerify(module.foundation, *module.ppi, excludedChanged);
    // setw holds for the next item only, so each column repeats its width, which must match the
    // header printed in Run; std::left stays in force from there.
    out << std::setw(8) << (layout == Layout::kPlain ? "plain" : "marked") << std::setw(9)
        << (digest == host::Digest::kSha256 ? "SHA-256" : "SHA-1") << std::setw(24)
        << host::StatusName(asSigned.status) << std::setw(24) << host::StatusName(changed.status)
        << std::setw(24) << host::StatusName(outside.status) << Describe(asSigned.consumed) << "\n";
    // The changed buffer must give exactly EFI_SECURITY_VIOLATION; another error code, though also
    // a refusal, fails the row.
    return asSigned.status == EFI_SUCCESS && changed.status == EFI_SECURITY_VIOLATION &&
           outside.status == EFI_SUCCESS && asSigned.bufferRestored && changed.bufferRestored &&
           outside.bufferRestored;
  }
};

}  // namespace

std::unique_ptr<Command> MakeDemoCommand() { return std::make_unique<DemoCommand>(); }

}  // namespace flashtool
