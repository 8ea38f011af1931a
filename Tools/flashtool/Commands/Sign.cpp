// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool sign: signs each image to its output, with one key load (one
// token login). All or nothing: every signed buffer is written and flushed
// before any is put in place (OutputSet), and the record goes with them.
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/ImageChecks.h"
#include "Tools/flashtool/KeyArguments.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/LayoutOptions.h"
#include "Tools/flashtool/SigningRecord.h"

namespace flashtool {
namespace {

// Hashes and signs a list of images with one key and puts the signed files, with an optional
// record of them, in place together. Run checks arguments, paths and key before it opens an image;
// SignOne then handles each image in turn and leaves its finished temporary file in the shared
// OutputSet. Only CommitAll makes the outputs visible, so an error before it leaves the earlier
// files as they were. A dry run hashes and plans each image but neither signs nor writes.
class SignCommand : public Command {
 public:
  std::string Name() const override { return "sign"; }

  void Define(CommandLine &line) override {
    key_.Define(line);
    layout_.Define(line);
    line.Option("IMAGE", images_);
    line.Option("-o", outputs_);
    line.Flag("--force", force_);
    line.Option("--record", record_);
    line.Flag("--dry-run", dryRun_, "report options");
    report_.Define(line);
  }

  int Run(Output &out) override {
    Require(key_.Given(), "--key", Name());
    Require(!images_.empty(), "an IMAGE", Name());
    Require(!outputs_.empty(), "-o", Name());
    // Images and outputs pair by position: the second -o belongs to the second IMAGE. Run indexes
    // both lists with one counter, so unequal lengths must not get past this point.
    if (images_.size() != outputs_.size()) {
      throw ToolError("arguments", "give one -o for each image (" + std::to_string(images_.size()) +
                                       " images, " + std::to_string(outputs_.size()) + " outputs)");
    }
    SignOptions options = layout_.Options();
    WarnOfSha1(options);
    FilePlan plan;
    AddKeyInputs(plan, key_);
    for (const std::string &image : images_) plan.Read(image);
    if (layout_.container) plan.Read(*layout_.container);
    for (const std::string &output : outputs_) plan.Write(output);
    if (record_) plan.Write(*record_);
    // Every path of the run has to be in the plan by now, the container and the record included,
    // since conflicts are looked for among the planned paths alone.
    plan.Check();
    if (dryRun_) plan.CheckWritable();
    if (std::count_if(outputs_.begin(), outputs_.end(), IsStandardStream) > 0) {
      out.ReportOnStandardError();
    }

    host::RsaKey key = LoadKey(key_);
    const std::string where = Shown(key_.location);
    // A public key would load and could be hashed against, yet fail at the first signature; this
    // stops it before any image is mapped.
    if (!key.IsPrivate()) throw FileError(where, "signing needs a private key", "key");
    CheckKeyPolicy(
        key, options.layout == Layout::kPlain ? KeyUse::kPlainSignature : KeyUse::kMarkedSignature,
        where);
    CheckExpectedKey(key_, ModulusFingerprint(key));
    // Read once, into the options that all images of the run share.
    if (layout_.container) options.container = ReadFile(*layout_.container, InputKind::kImage);

    OutputSet outputs;
    std::vector<Signed> signedOutputs;
    std::vector<Report> reports;
    for (size_t i = 0; i < images_.size(); ++i) {
      Bytes digest;
      signedOutputs.push_back(SignOne(key, options, images_[i], outputs_[i], outputs, &digest));
      reports.push_back(ImageReport(signedOutputs.back(), digest));
    }
    // Made after the loop because it describes every signed output, and added to the same set so
    // that it is renamed with them.
    if (record_ && !dryRun_) {
      outputs.Add(*record_).Write(SigningRecord(key, key_.location, signedOutputs));
    }
    // Until here the signed files exist under temporary names only; if anything above throws, the
    // set's destruction removes them.
    if (!dryRun_) outputs.CommitAll();

    // One image gives its fields at the top level of the report; two or more become a list under
    // "images".
    Report report =
        reports.size() == 1 ? reports.front() : Report().Add("images", "images", reports);
    report.Add("key", "key", KeyReport(key, key_.location));
    if (record_) report.Add("record", "record", *record_);
    AddDryRun(report, dryRun_);
    out.Print(report, report_.json, report_.quiet);
    return kExitDone;
  }

 private:
  // One image, signed into its output (written and flushed, not yet in
  // place); a dry run only plans the signed buffer.
  Signed SignOne(const host::RsaKey &key, const SignOptions &options, const std::string &imagePath,
                 const std::string &outputPath, OutputSet &outputs, Bytes *digest) {
    MappedFile image(imagePath, InputKind::kImage);
    // Runs before hashing and signing, so a refused image costs no key operation and creates no
    // output file.
    RefuseSurprisingImage(image.data(), image.size(), imagePath, options, &key, force_);
    Signed result{imagePath, "", outputPath, "", {}, std::nullopt, options.digest};
    // Fills result.excluded through the pointer, so `result` must exist first and a dry run can
    // report the excluded volume too.
    ToBeSigned tbs = InStage("image", imagePath, [&] {
      return HashImage(image.data(), image.size(), options, &result.excluded);
    });
    *digest = tbs.digest;
    // Returns before SignDigest, so the private key is not used. An RSA signature is as long as
    // the modulus, so ModulusBytes is enough to plan the layout.
    if (dryRun_) {
      result.layout = InStage("image", imagePath, [&] {
        return PlanSignedImage(image.data(), image.size(), key.ModulusBytes(), options);
      });
      return result;
    }
    Bytes signature = InStage("key", Shown(key_.location), [&] {
      return key.SignDigest(options.digest, tbs.digest, options.payload);
    });
    // The set owns the file through a pointer of its own, so this reference stays valid while
    // later images are added.
    AtomicFile &file = outputs.Add(outputPath);
    result.layout = InStage("image", imagePath, [&] {
      return WriteSignedImage(image.data(), image.size(), signature, options, file);
    });
    // Flushes and closes now, so a long list of images does not hold one open output descriptor
    // for each.
    file.Finish();
    // Both hashes go over whole files and serve only the record, so they are left out without one.
    if (record_) {
      result.inputSha256 = Sha256Hex(image.data(), image.size());
      result.outputSha256 = WrittenSha256(file);
    }
    return result;
  }

  static Report ImageReport(const Signed &result, const Bytes &digest) {
    Report report;
    report.Add("input", "signed", result.input).Add("output", "to", result.output);
    // The size is taken as the signature's end: an offset of 4096 and a length of 256 give 4352
    // bytes.
    report.Add("bytes", "bytes",
               uint64_t(result.layout.signatureOffset + result.layout.signatureLength));
    AddLayout(report, result.layout);
    AddExcludedVolume(report, result.excluded);
    report.Add("digest_algorithm", "digest", DigestName(result.digest))
        .Add("digest", "digest value", Hex(digest));
    return report;
  }

  KeyArguments key_;
  LayoutArguments layout_;
  std::vector<std::string> images_, outputs_;
  std::optional<std::string> record_;
  bool force_ = false, dryRun_ = false;
  ReportFlags report_;
};

}  // namespace

std::unique_ptr<Command> MakeSignCommand() { return std::make_unique<SignCommand>(); }

}  // namespace flashtool
