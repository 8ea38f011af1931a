// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool digest: the first step of a signature made elsewhere. Writes
// the prepared buffer (the signed buffer, its signature region zeroed) and
// the block the key must sign, and optionally the bare digest. The key
// (public suffices) sizes the signature; without one it is --key-bits long.
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/ImageChecks.h"
#include "Tools/flashtool/KeyArguments.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/LayoutOptions.h"
#include "Tools/flashtool/SigningRecord.h"

namespace flashtool {
namespace {

// Lays out an image for a signature of known size and computes the block that a key held elsewhere
// has to sign. Arguments and paths are checked first, then an optional key settles the signature
// size, and then PrepareImage builds the buffer and HashImage the block. Both work from the same
// image and options, which is what makes the two outputs belong together. A dry run still computes
// and reports all of this and leaves out only the files.
class DigestCommand : public Command {
 public:
  std::string Name() const override { return "digest"; }

  void Define(CommandLine &line) override {
    key_.Define(line);
    line.Option("--key-bits", keyBits_);
    layout_.Define(line);
    line.Option("IMAGE", image_);
    line.Option("-o", output_);
    line.Option("--tbs", toBeSigned_);
    line.Option("--digest-out", digestOutput_);
    line.Flag("--force", force_);
    line.Flag("--dry-run", dryRun_, "report options");
    report_.Define(line);
  }

  int Run(Output &out) override {
    Require(!image_.empty(), "an IMAGE", Name());
    Require(!output_.empty(), "-o", Name());
    Require(!toBeSigned_.empty(), "--tbs", Name());
    SignOptions options = layout_.Options();
    WarnOfSha1(options);
    // A provisional size: a key given below replaces it with its modulus size. Refusing other
    // texts is left to OneOf, since the comparison alone would turn them into 2048.
    size_t signatureBits = OneOf(keyBits_, "--key-bits", {"2048", "1024"}) == "1024" ? 1024 : 2048;
    FilePlan plan;
    if (key_.Given()) AddKeyInputs(plan, key_);
    plan.Read(image_);
    if (layout_.container) plan.Read(*layout_.container);
    plan.Write(output_).Write(toBeSigned_);
    if (digestOutput_) plan.Write(*digestOutput_);
    plan.Check();
    if (dryRun_) plan.CheckWritable();
    if (IsStandardStream(output_) || IsStandardStream(toBeSigned_)) out.ReportOnStandardError();

    std::optional<host::RsaKey> key;
    if (key_.Given()) {
      key = LoadKey(key_);
      signatureBits = ModulusBits(*key);
      // No signed buffer exists yet, so the requested layout picks the key use; attach later takes
      // it from the buffer itself.
      CheckKeyPolicy(
          *key,
          options.layout == Layout::kPlain ? KeyUse::kPlainSignature : KeyUse::kMarkedSignature,
          Shown(key_.location));
      CheckExpectedKey(key_, ModulusFingerprint(*key));
    }
    Bytes image = ReadFile(image_, InputKind::kImage);
    // The container bytes have to be in options before the calls below, which all receive options.
    if (layout_.container) options.container = ReadFile(*layout_.container, InputKind::kImage);
    // Checks the image as supplied, before anything is built from it. The key is optional here,
    // and a null pointer stands for its absence.
    RefuseSurprisingImage(image.data(), image.size(), image_, options, key ? &*key : nullptr,
                          force_);
    // Bits are rounded up to whole bytes: 2048 gives 256, 1024 gives 128, and a 2047-bit modulus
    // still gives 256.
    Bytes prepared = InStage("image", image_,
                             [&] { return PrepareImage(image, (signatureBits + 7) / 8, options); });
    std::optional<ExcludedVolume> excluded;
    // The hash is taken over the original image under the options, not over the prepared buffer.
    // excluded starts empty and is passed on to the report whether or not HashImage sets it.
    ToBeSigned tbs = HashImage(image.data(), image.size(), options, &excluded);
    if (!dryRun_) {
      OutputSet outputs;
      outputs.Add(output_).Write(prepared);
      outputs.Add(toBeSigned_).Write(tbs.block);
      if (digestOutput_) outputs.Add(*digestOutput_).Write(tbs.digest);
      // The files are committed only after each has been filled, because attach needs a signature
      // over this very block for this very buffer.
      outputs.CommitAll();
    }
    Report report;
    report.Add("input", "prepared", image_).Add("output", "to", output_);
    report.Add("to_be_signed", "to be signed", toBeSigned_);
    // The layout is resolved afresh from the prepared bytes, so the report shows what attach will
    // find there rather than what the options asked for.
    AddLayout(report, ResolveLayout(prepared));
    AddExcludedVolume(report, excluded);
    report.Add("digest_algorithm", "digest", DigestName(options.digest))
        .Add("payload", "payload", options.payload == host::Payload::kBare ? "bare" : "digestinfo")
        .Add("digest", "digest value", Hex(tbs.digest))
        .Add("block", "block to sign", Hex(tbs.block));
    if (key) report.Add("key", "key", KeyReport(*key, key_.location));
    AddDryRun(report, dryRun_);
    out.Print(report, report_.json, report_.quiet);
    return kExitDone;
  }

 private:
  KeyArguments key_;
  // Text, not a number, so that OneOf can compare it with the allowed values. It is checked even
  // when a key is given, though the key then decides the size.
  std::string keyBits_ = "2048";
  LayoutArguments layout_;
  std::string image_, output_, toBeSigned_;
  std::optional<std::string> digestOutput_;
  bool force_ = false, dryRun_ = false;
  ReportFlags report_;
};

}  // namespace

std::unique_ptr<Command> MakeDigestCommand() { return std::make_unique<DigestCommand>(); }

}  // namespace flashtool
