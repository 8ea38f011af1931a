// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/Commands.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "Host/ModuleRunner.h"
#include "Host/Pkcs11Uri.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tools/flashtool/FirmwareFiles.h"
#include "Tools/flashtool/ImageShape.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/PeImage.h"
#include "Tools/flashtool/Report.h"

#ifndef FLASHTOOL_VERSION
// Carries out the tool's commands, from signing, digesting and attaching to verifying, inspecting,
// making firmware files and generating keys. The commands that write to a path the user names
// first declare their files in a FilePlan and check it, then load keys and inputs, do the work in
// memory or in temporary files, and put the results in place at the end. Signing, attaching and
// verifying share the layout, key policy and fingerprint helpers, and verdicts come from the
// firmware module itself, run on a simulated PEI foundation. Failures travel as ToolErrors, while
// a negative verdict is returned as kExitNotVerified.
#define FLASHTOOL_VERSION "unversioned"
#endif

namespace flashtool {
namespace {

using host::ModuleExponent;

constexpr const char *kPkcs11Scheme = "pkcs11:";

// rfind from position 0 can match only at the start, so this is a prefix test; it is
// case-sensitive, and "PKCS11:x" counts as a file path.
bool IsUri(const std::string &location) { return location.rfind(kPkcs11Scheme, 0) == 0; }

// Goes to standard error so that a JSON report on the output stream stays parseable.
void Warn(const std::string &what) { std::cerr << "flashtool: warning: " << what << "\n"; }

KeyUse UseFor(Layout layout) {
  return layout == Layout::kPlain ? KeyUse::kPlainSignature : KeyUse::kMarkedSignature;
}

const char *DigestName(host::Digest d) { return d == host::Digest::kSha256 ? "sha256" : "sha1"; }

// Warns without refusing: the command goes on with SHA-1.
void WarnOfSha1(const SignOptions &options) {
  if (options.digest == host::Digest::kSha1) {
    Warn(
        "SHA-1 is broken for collisions: a signer made to sign one image of a chosen-prefix "
        "pair has signed the other too; sign with SHA-256 unless the field needs SHA-1");
  }
}

// Where a key is, as it may be shown: a URI's pin-value redacted.
std::string Shown(const std::string &location) {
  return IsUri(location) ? host::RedactPkcs11Uri(location) : location;
}

// Used both for printed reports and for the signing record, so a change here changes the record
// too. The location passes through Shown, which keeps a PIN in a URI out of both.
Report KeyReport(const host::RsaKey &key, const std::string &location) {
  return Report()
      .Add("location", "from", Shown(location))
      .Add("bits", "bits", uint64_t(ModulusBits(key)))
      .Add("exponent", "exponent", uint64_t(PublicExponent(key)))
      .Add("fingerprint", "modulus SHA-256", ModulusFingerprint(key));
}

void AddLayout(Report &report, const LayoutReport &layout) {
  report.Add("layout", "layout", layout.marked ? "marked" : "plain")
      .Add("image_region", "image region", Extent(layout.imageOffset, layout.imageLength))
      .Add("signature_region", "signature region",
           Extent(layout.signatureOffset, layout.signatureLength));
}

void AddExcludedVolume(Report &report, const std::optional<ExcludedVolume> &excluded) {
  if (excluded) {
    report.Add("excluded_volume", "excluded volume (hashed as 0xFF, offset in the image region)",
               Extent(excluded->offset, excluded->length));
  } else {
    // The field is added even when there is no such volume, so a reader of the report can tell
    // "none" from "not looked at".
    report.Add("excluded_volume", "excluded volume", Absent{});
  }
}

Report MemoryReport(const host::MemoryUsage &usage) {
  return Report()
      .Add("pool_bytes", "pool bytes", usage.poolBytes)
      .Add("pool_allocations", "pool allocations", usage.poolAllocations)
      .Add("pages", "pages", usage.pages);
}

// The initializers are positional and must follow the member order of MemoryUsage. The second
// argument is the earlier reading of the same foundation.
host::MemoryUsage Difference(const host::MemoryUsage &after, const host::MemoryUsage &before) {
  return {after.poolAllocations - before.poolAllocations, after.poolBytes - before.poolBytes,
          after.pageAllocations - before.pageAllocations, after.pages - before.pages};
}

std::string Sha256Hex(const uint8_t *data, size_t size) {
  return Hex(host::OpenSslDigest(host::Digest::kSha256, data, size));
}
std::string Sha256Hex(const Bytes &data) { return Sha256Hex(data.data(), data.size()); }

// The service's in-place form on bytes that may not be written (a
// read-only mapping of a file), on the foundation that is current.
EFI_STATUS VerifyReadOnly(const uint8_t *buffer, size_t size) {
  // The cast is sound only while VerifyInPlace leaves the buffer unwritten, since callers pass
  // read-only mappings. An empty buffer goes in as null, whatever pointer came with it.
  return VerifyInPlace(const_cast<uint8_t *>(size ? buffer : nullptr), size);
}

// A foundation holding the key as a firmware volume, with the module
// dispatched on it.
struct KeyedModule {
  explicit KeyedModule(const host::RsaKey &key) {
    foundation.SetFillNewMemory(false);
    // The key volume goes in before the dispatch, the same order RunVerify keeps, so the module
    // finds the key on its foundation.
    foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
    ppi = host::DispatchModule(foundation);
    // Throwing here means that a constructed KeyedModule has a usable ppi, which Verify and
    // RunDemo dereference without a check.
    if (ppi == nullptr) throw std::runtime_error("the module did not install its PPI");
  }
  // Calls the service through its installed PPI, the way firmware would, and drops everything but
  // the status.
  EFI_STATUS Verify(const Bytes &buffer) {
    return host::CallVerify(foundation, *ppi, buffer).status;
  }
  // Uses neither ppi nor the foundation member: the call runs on whichever foundation is current,
  // so it must be made while this object's foundation is that one.
  EFI_STATUS VerifyWhereItLies(const uint8_t *buffer, size_t size) {
    return VerifyReadOnly(buffer, size);
  }
  host::PeiFoundation foundation;
  const FLASH_IMAGE_VERIFY_PPI *ppi = nullptr;
};

// ---- Keys ----

// The file a URI's pin-source attribute names ("file:PATH" or a path);
// commands ("|...") are never run.
std::string UriPinFile(const host::Pkcs11Uri &uri, const std::string &source) {
  // "file:/run/pin" gives "/run/pin" and "file:pin" gives the relative path "pin", but a bare
  // "pin" falls through to the refusal below, as do an empty value and "|command".
  if (source.rfind("file:", 0) == 0) return source.substr(5);
  if (!source.empty() && source[0] == '/') return source;
  throw ToolError("key", uri.Shown() +
                             ": pin-source names a file (file:PATH or an absolute path); "
                             "flashtool runs no command for a PIN");
}

// The PIN source of a key: --pin-source, else a URI's pin-source.
std::optional<std::string> PinSource(const KeyArguments &key) {
  // An explicit option beats the URI's own attribute. A key file has no attribute to fall back on,
  // so its answer is the option as given, possibly none.
  if (key.pinSource || !IsUri(key.location)) return key.pinSource;
  host::Pkcs11Uri uri = host::Pkcs11Uri::Parse(key.location);
  // The path gets the "file:" prefix back, so a URI with pin-source=/run/pin yields
  // "file:/run/pin", the same form as the command-line option and the one AddKeyInputs looks for.
  if (auto source = uri.Query("pin-source")) return "file:" + UriPinFile(uri, *source);
  return std::nullopt;
}

// The files a key argument reads: the key file and the PIN file.
void AddKeyInputs(FilePlan &plan, const KeyArguments &key) {
  // A token URI names no file to read, so only a plain location joins the plan.
  if (!IsUri(key.location)) plan.Read(key.location);
  std::optional<std::string> source;
  try {
    source = PinSource(key);
  } catch (const std::exception &e) {
    // A malformed URI or a refused pin-source surfaces here, before LoadKey runs, and is reported
    // as a key problem.
    throw ToolError("key", e.what());
  }
  // Sources of other kinds name no file, so they do not enter the plan.
  if (source && source->rfind("file:", 0) == 0) plan.Read(source->substr(5));
}

void WarnIfReadableByOthers(const std::string &path) {
  struct stat st;
  // The mask 077 picks the group and other bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
  // warns. A failing stat gives no warning, because this check is advisory and must not stop the
  // command.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    // The mode is at most 07777, four octal digits, so it fits with its terminator.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    Warn(path + " holds a private key and others may read it (mode " + mode +
         "); keep it 0600 or in a token");
  }
}

// The fingerprint --expect-fingerprint names, normalized; refused as an
// argument when it is not one.
std::string ExpectedFingerprint(const std::string &text) {
  std::string wanted = NormalizedFingerprint(text);
  // NormalizedFingerprint signals text that is no fingerprint by an empty string. Without this
  // test a typing error would be reported as a key mismatch, with the wrong exit status.
  if (wanted.empty()) {
    throw ToolError("arguments", "--expect-fingerprint: 64 hex digits, the SHA-256 of the modulus");
  }
  return wanted;
}

// Refuses, with exit status 1 and before anything is written, a key other
// than the expected one.
void CheckExpectedKey(const std::optional<std::string> &expected, const std::string &actual,
                      const std::string &where) {
  // No expectation means no check. Otherwise both sides are compared in normalized form, so
  // callers must pass a value from ModulusFingerprint as the actual one.
  if (!expected) return;
  const std::string wanted = ExpectedFingerprint(*expected);
  if (wanted != actual) {
    throw ToolError("key",
                    Shown(where) + ": the key's modulus SHA-256 is " + actual +
                        ", not the expected " + wanted + "; nothing was written",
                    kExitNotVerified);
  }
}

// ---- Images ----

// The refusals that protect a release from a slip: nothing to sign, or a
// signature already in place.
void RefuseSurprisingImage(const uint8_t *image, size_t size, const std::string &path,
                           const SignOptions &options, const host::RsaKey *key, bool force) {
  // The module takes the first marker it finds: blocks written after an
  // existing one would never be read, whatever --force says.
  if (options.layout == Layout::kMarked && ContainsBlockMarker(image, size)) {
    throw FileError(path,
                    "the image already holds a block marker of the marked layout, so the module "
                    "would read that block, not the one written: it cannot be signed in the marked "
                    "layout (--force does not change this)",
                    "image");
  }
  // Force skips the checks from here down; the marker check above must stay ahead of it, because
  // forcing would still produce an image whose new signature the module does not read.
  if (force) return;
  if (size == 0) throw FileError(path, "the image is empty (--force signs it anyway)", "image");
  // The checks below look for a trailing plain signature, so they do not apply to the marked
  // layout or to an image no longer than such a signature.
  if (options.layout != Layout::kPlain || size <= PLAIN_SIGNATURE_SIZE) return;
  // The shape is tried first because it needs no key. RunDigest may pass a null key, and then the
  // shape is the whole test; with a key, the module also tries the image as it stands, except
  // where a volume runs across the end.
  PlainShapeReport shape = ClassifyPlain(image, size);
  if (shape.shape == PlainShape::kSignedShape && shape.volumeEndsAt) {
    throw FileError(path,
                    "the image looks signed already: a firmware volume ends where its last 256 "
                    "bytes begin, and they are no padding; signing it would append a second "
                    "signature (--force signs it anyway)",
                    "image");
  }
  // Structure alone does not tell: a signature this key verifies does.
  if (key != nullptr && shape.shape != PlainShape::kVolumeAcrossEnd &&
      KeyedModule(*key).VerifyWhereItLies(image, size) == EFI_SUCCESS) {
    throw FileError(
        path,
        "the image already carries a signature this key verifies; signing it again would "
        "append a second one (--force signs it anyway)",
        "image");
  }
}

// The service's refusal in words, where the status and what we know tell.
std::string WhyRefused(EFI_STATUS status, const LayoutReport &layout,
                       const std::optional<Bytes> &keyFile) {
  // The causes are tested in the order in which they hide each other: without a key file nothing
  // else matters, and a buffer whose layout is refused has no signature to judge.
  if (!keyFile) {
    return "no key file: the firmware holds no RAW file named gImageSigningKeyFileGuid that the "
           "module can read";
  }
  if (layout.status != EFI_SUCCESS) return "layout: the buffer " + layout.reason;
  if (std::string problem = ModulusProblem(*keyFile); !problem.empty()) {
    return "key file: " + problem;
  }
  // This status says nothing about the signature, so it must be told apart before the final
  // answer.
  if (status == EFI_OUT_OF_RESOURCES) return "the module ran out of PEI memory";
  // Reached by elimination: key file and layout are in order, so the signature is what remains.
  return "signature: it does not verify under the key (a changed signed byte, another key, or a "
         "digest other than SHA-256 and SHA-1)";
}

// The module's own key search on the foundation: the key file's data, or
// nothing.
std::optional<Bytes> KeyFileData() {
  const UINT8 *contents = nullptr;
  UINTN length = 0;
  // Searches the foundation that is current, so its volumes must be added first. The bytes are
  // copied, and the result does not depend on the foundation's memory.
  if (FindSigningKeyFile(&contents, &length) != EFI_SUCCESS) return std::nullopt;
  return Bytes(contents, contents + length);
}

// The key's volume in the foundation, from --firmware or --key; returns the
// key's fingerprint when it came from --key.
std::optional<std::string> LoadFirmware(host::PeiFoundation &foundation,
                                        const VerifyArguments &arguments, Report &report) {
  // Equal has_value results mean both options or neither, and both cases are refused.
  if (arguments.firmware.has_value() == arguments.publicKey.has_value()) {
    throw ToolError("arguments", "give exactly one of --firmware and --key");
  }
  if (arguments.firmware) {
    // The return value counts the volumes added; zero means that the file is not usable as
    // firmware.
    if (foundation.AddVolumesFromImage(ReadFile(*arguments.firmware, InputKind::kFirmware)) == 0) {
      throw FileError(*arguments.firmware, "no firmware volume found");
    }
    // No fingerprint yet: which key file counts is decided by the module's own search, which
    // RunVerify runs after the dispatch.
    return std::nullopt;
  }
  host::RsaKey key = LoadKey(*arguments.publicKey);
  CheckKeyPolicy(key, KeyUse::kKeyFile, Shown(arguments.publicKey->location));
  report.Add("key", "key", KeyReport(key, arguments.publicKey->location));
  // The key is wrapped in a firmware volume, so the module finds it by the same search as in real
  // firmware.
  foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
  return ModulusFingerprint(key);
}

std::string Describe(const host::MemoryUsage &usage) {
  return std::to_string(usage.poolBytes) + " pool bytes in " +
         std::to_string(usage.poolAllocations) + " allocations, " + std::to_string(usage.pages) +
         " pages";
}

// ---- Signing records ----

std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // Fills the local struct instead of a shared static one. The text is 20 characters, as in
  // 1970-01-01T00:00:00Z, and fits the buffer below.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// One signed output of a command, as the record gives it.
struct Signed {
  // The two hashes stay empty unless a record is being written, since computing them means reading
  // whole files.
  std::string input, inputSha256, output, outputSha256;
  LayoutReport layout;
  std::optional<ExcludedVolume> excluded;
  host::Digest digest = host::Digest::kSha256;
};

// The record: the tool, the time, the key, and each signed output.
Bytes SigningRecord(const host::RsaKey &key, const std::string &location,
                    const std::vector<Signed> &outputs) {
  std::vector<Report> images;
  for (const Signed &s : outputs) {
    Report image;
    image.Add("input", "input",
              Report().Add("file", "file", s.input).Add("sha256", "SHA-256", s.inputSha256));
    image.Add("output", "output",
              Report().Add("file", "file", s.output).Add("sha256", "SHA-256", s.outputSha256));
    image.Add("layout", "layout", s.layout.marked ? "marked" : "plain");
    image.Add("digest_algorithm", "digest", DigestName(s.digest));
    AddExcludedVolume(image, s.excluded);
    images.push_back(image);
  }
  Report record;
  record.Add("tool", "tool", "flashtool")
      .Add("version", "version", FLASHTOOL_VERSION)
      .Add("time", "time", UtcNow())
      .Add("key", "key", KeyReport(key, location))
      .Add("images", "images", images);
  // The record is always JSON, whatever form the command prints its own report in, and ends with a
  // newline.
  std::string text = record.JsonObject() + "\n";
  return Bytes(text.begin(), text.end());
}

// The SHA-256 of a file as written (before it is put in place).
std::string WrittenSha256(const AtomicFile &file) {
  // Reads the temporary file back instead of hashing the buffer in memory, so the record states
  // what reached the file. The file must be finished first, or buffered data could be missing from
  // the hash.
  MappedFile written(file.TemporaryPath(), InputKind::kImage);
  return Sha256Hex(written.data(), written.size());
}

// Rethrows a failure of the image work as a ToolError about the image.
template <typename Work>
auto ForImage(const std::string &path, Work work) {
  try {
    return work();
  } catch (const ToolError &) {
    // This handler must come first: it keeps the stage and exit status of an error that is already
    // a ToolError, which the handler below would replace. Exceptions outside runtime_error, such
    // as length_error, pass through both.
    throw;
  } catch (const std::runtime_error &e) {
    throw FileError(path, e.what(), "image");
  }
}

}  // namespace

// Loads a key from a file or token and turns each standard exception into a ToolError, so that
// callers report key trouble in one way.
host::RsaKey LoadKey(const KeyArguments &key) {
  host::KeySource source{key.location, std::nullopt, key.pkcs11Module, std::nullopt};
  // The PIN and the key file's bytes are wiped however the load ends.
  struct Wipe {
    // The guard is declared after the source and so is destroyed before it, which keeps this
    // reference valid. Both fields are optional because a load can fail before either is filled.
    host::KeySource &source;
    ~Wipe() {
      if (source.secret) WipeSecret(*source.secret);
      if (source.contents) OPENSSL_cleanse(source.contents->data(), source.contents->size());
    }
  } wipe{source};
  try {
    // The PIN source is settled before the key file is read, so a refused pin-source stops the
    // load before any secret is in memory.
    std::optional<std::string> pinSource = PinSource(key);
    // A key on a token has no file contents; the URI in the source stands for it.
    if (!IsUri(key.location)) source.contents = ReadFile(key.location, InputKind::kKey);
    if (pinSource) source.secret = ReadSecret(*pinSource);
    host::RsaKey loaded = host::RsaKey::Load(source);
    // A public key in a file may be readable by anyone, and a token key has no file, so neither
    // brings the warning.
    if (loaded.IsPrivate() && !IsUri(key.location)) WarnIfReadableByOthers(key.location);
    return loaded;
  } catch (const ToolError &e) {
    // A missing or unreadable file arrives with stage "input" and is relabelled "key", so the user
    // learns which input it was; other stages and the exit status are kept.
    throw ToolError(e.stage() == "input" ? "key" : e.stage(), e.what(), e.exitStatus());
  } catch (const std::exception &e) {
    throw ToolError("key", e.what());
  }
}

// Signs several images as one operation. Each image is checked, hashed, signed and written to a
// temporary file in turn, and the outputs are put in place together at the end, so a failure on
// the third image leaves the first two uncommitted as well.
int RunSign(const SignArguments &arguments, std::ostream &out) {
  // Images and outputs are paired by index in the loop below, so unequal counts would read past
  // the end of one list.
  if (arguments.images.size() != arguments.outputs.size()) {
    throw ToolError("arguments", "give one -o for each image (" +
                                     std::to_string(arguments.images.size()) + " images, " +
                                     std::to_string(arguments.outputs.size()) + " outputs)");
  }
  WarnOfSha1(arguments.options);
  // Inputs and outputs are all declared before Check, and both come before LoadKey, so a refused
  // plan is reported before a PIN is read.
  FilePlan plan;
  AddKeyInputs(plan, arguments.key);
  for (const std::string &image : arguments.images) plan.Read(image);
  if (arguments.container) plan.Read(*arguments.container);
  for (const std::string &output : arguments.outputs) plan.Write(output);
  if (arguments.record) plan.Write(*arguments.record);
  plan.Check();

  // A dry run opens no outputs, so a path that cannot be written would go unnoticed without this
  // check.
  if (arguments.safeguards.dryRun) plan.CheckWritable();
  host::RsaKey key = LoadKey(arguments.key);
  const std::string &location = arguments.key.location;
  // LoadKey also accepts a public key, which is enough for verifying but not for signing.
  if (!key.IsPrivate()) throw FileError(Shown(location), "signing needs a private key", "key");
  CheckKeyPolicy(key, UseFor(arguments.options.layout), Shown(location));
  CheckExpectedKey(arguments.safeguards.expectFingerprint, ModulusFingerprint(key), location);
  // The arguments are const, so the container's bytes go into a copy of the options; that copy,
  // not arguments.options, must be used from here on.
  SignOptions options = arguments.options;
  if (arguments.container) options.container = ReadFile(*arguments.container, InputKind::kImage);

  OutputSet outputs;
  std::vector<Signed> signedOutputs;
  std::vector<Report> reports;
  for (size_t i = 0; i < arguments.images.size(); ++i) {
    const std::string &imagePath = arguments.images[i], &outputPath = arguments.outputs[i];
    // The mapping ends with each pass of the loop, so one image is mapped at a time however many
    // are signed.
    MappedFile image(imagePath, InputKind::kImage);
    RefuseSurprisingImage(image.data(), image.size(), imagePath, options, &key, arguments.force);
    Signed result{imagePath, "", outputPath, "", {}, std::nullopt, options.digest};
    // HashImage also fills result.excluded, the volume left out of the signature, which the report
    // and the record show later.
    ToBeSigned tbs = ForImage(imagePath, [&] {
      return HashImage(image.data(), image.size(), options, &result.excluded);
    });
    if (arguments.safeguards.dryRun) {
      // The modulus size is enough to work out the layout, so a dry run makes no signature with
      // the private key.
      result.layout = ForImage(imagePath, [&] {
        return PlanSignedImage(image.data(), image.size(), key.ModulusBytes(), options);
      });
    } else {
      // The key signs the digest computed above, so a token does not need the image itself.
      Bytes signature = key.SignDigest(options.digest, tbs.digest, options.payload);
      AtomicFile &file = outputs.Add(outputPath);
      result.layout = ForImage(imagePath, [&] {
        return WriteSignedImage(image.data(), image.size(), signature, options, file);
      });
      // Must come before WrittenSha256, which maps the temporary file by its path.
      file.Finish();
      if (arguments.record) {
        result.inputSha256 = Sha256Hex(image.data(), image.size());
        result.outputSha256 = WrittenSha256(file);
      }
    }
    Report report;
    report.Add("input", "signed", imagePath).Add("output", "to", outputPath);
    // The signature region ends the output, so its end is the file size: a 256-byte signature at
    // offset 4096 gives 4352 bytes.
    report.Add("bytes", "bytes",
               uint64_t(result.layout.signatureOffset + result.layout.signatureLength));
    AddLayout(report, result.layout);
    AddExcludedVolume(report, result.excluded);
    report.Add("digest_algorithm", "digest", DigestName(options.digest))
        .Add("digest", "digest value", Hex(tbs.digest));
    reports.push_back(report);
    signedOutputs.push_back(result);
  }
  // The record joins the same set after the images, because it needs their hashes, and is
  // committed together with them.
  if (arguments.record && !arguments.safeguards.dryRun) {
    outputs.Add(*arguments.record).Write(SigningRecord(key, location, signedOutputs));
  }
  // Until this call the results exist as temporary files and the output paths are untouched.
  if (!arguments.safeguards.dryRun) outputs.CommitAll();

  Report report;
  // A single image gives a flat report, other counts a list under "images"; scripts that read the
  // JSON depend on this difference.
  if (reports.size() == 1) {
    report = reports.front();
  } else {
    report.Add("images", "images", reports);
  }
  report.Add("key", "key", KeyReport(key, location));
  if (arguments.record) report.Add("record", "record", *arguments.record);
  report.Add("dry_run", "dry run (nothing written)", arguments.safeguards.dryRun);
  report.Print(out, arguments.json);
  return kExitDone;
}

// Prepares an image for a signature made elsewhere: it writes the image with a placeholder where
// the signature will go and the block to sign, which RunAttach later completes. No private key is
// needed.
int RunDigest(const DigestArguments &arguments, std::ostream &out) {
  WarnOfSha1(arguments.options);
  FilePlan plan;
  if (arguments.key) AddKeyInputs(plan, *arguments.key);
  plan.Read(arguments.image);
  if (arguments.container) plan.Read(*arguments.container);
  plan.Write(arguments.output).Write(arguments.toBeSigned);
  if (arguments.digestOutput) plan.Write(*arguments.digestOutput);
  plan.Check();

  std::optional<host::RsaKey> key;
  // Without a key the caller's size is used; with one, the modulus decides and the option is
  // overridden, so the placeholder matches the signature to come.
  size_t signatureBits = arguments.signatureBits;
  if (arguments.key) {
    key = LoadKey(*arguments.key);
    signatureBits = ModulusBits(*key);
    CheckKeyPolicy(*key, UseFor(arguments.options.layout), Shown(arguments.key->location));
  }
  Bytes image = ReadFile(arguments.image, InputKind::kImage);
  SignOptions options = arguments.options;
  if (arguments.container) options.container = ReadFile(*arguments.container, InputKind::kImage);
  // Without a key, the test whether the image already carries a signature rests on its shape
  // alone.
  RefuseSurprisingImage(image.data(), image.size(), arguments.image, options, key ? &*key : nullptr,
                        arguments.force);
  // Rounds bits up to whole bytes: (2048 + 7) / 8 is 256, and 2049 bits would need 257.
  Bytes prepared = ForImage(arguments.image,
                            [&] { return PrepareImage(image, (signatureBits + 7) / 8, options); });
  std::optional<ExcludedVolume> excluded;
  ToBeSigned tbs = HashImage(image.data(), image.size(), options, &excluded);
  if (arguments.dryRun) {
    plan.CheckWritable();
  } else {
    // The prepared image, the block and the optional digest belong together, so they are committed
    // as one set; a block beside an older prepared image would yield a signature that does not
    // fit.
    OutputSet outputs;
    outputs.Add(arguments.output).Write(prepared);
    outputs.Add(arguments.toBeSigned).Write(tbs.block);
    if (arguments.digestOutput) outputs.Add(*arguments.digestOutput).Write(tbs.digest);
    outputs.CommitAll();
  }
  // Resolved from the prepared bytes, as RunAttach does, so the report shows the regions that
  // RunAttach will find.
  LayoutReport layout = ResolveLayout(prepared);
  Report report;
  report.Add("input", "prepared", arguments.image).Add("output", "to", arguments.output);
  report.Add("to_be_signed", "to be signed", arguments.toBeSigned);
  AddLayout(report, layout);
  AddExcludedVolume(report, excluded);
  report.Add("digest_algorithm", "digest", DigestName(options.digest))
      .Add("payload", "payload", options.payload == host::Payload::kBare ? "bare" : "digestinfo")
      .Add("digest", "digest value", Hex(tbs.digest))
      .Add("block", "block to sign", Hex(tbs.block));
  if (key) report.Add("key", "key", KeyReport(*key, arguments.key->location));
  report.Add("dry_run", "dry run (nothing written)", arguments.dryRun);
  report.Print(out, arguments.json);
  return kExitDone;
}

// Puts a signature made elsewhere into a prepared image and writes the result only if the module
// accepts it under the given key. A public key is enough here.
int RunAttach(const AttachArguments &arguments, std::ostream &out) {
  FilePlan plan;
  AddKeyInputs(plan, arguments.key);
  plan.Read(arguments.prepared).Read(arguments.signature).Write(arguments.output);
  if (arguments.record) plan.Write(*arguments.record);
  plan.Check();

  host::RsaKey key = LoadKey(arguments.key);
  CheckExpectedKey(arguments.safeguards.expectFingerprint, ModulusFingerprint(key),
                   arguments.key.location);
  Bytes buffer = ReadFile(arguments.prepared, InputKind::kImage);
  // The layout is read from the prepared file, not from an option, so the key policy check has to
  // wait until it is known.
  LayoutReport layout = ResolveLayout(buffer);
  if (layout.status != EFI_SUCCESS) {
    throw FileError(arguments.prepared, "the layout does not resolve: it " + layout.reason,
                    "image");
  }
  CheckKeyPolicy(key, layout.marked ? KeyUse::kMarkedSignature : KeyUse::kPlainSignature,
                 Shown(arguments.key.location));
  // PlaceSignature would overwrite whatever the region holds; this check keeps a finished
  // signature from being replaced by mistake.
  if (!arguments.force && !HoldsPlaceholder(buffer)) {
    throw FileError(arguments.prepared,
                    "the signature region holds more than the placeholder that flashtool "
                    "digest writes: it is signed already (--force replaces it)",
                    "image");
  }
  Bytes signature = ReadFile(arguments.signature, InputKind::kSignature);
  // Must be taken now: PlaceSignature changes the buffer in place, and the record needs the hash
  // of the input as it was read.
  const std::string preparedSha256 = arguments.record ? Sha256Hex(buffer) : "";
  try {
    PlaceSignature(buffer, signature);
  } catch (const std::runtime_error &e) {
    // The prepared image has passed its checks by now, so a failure here is put down to the
    // signature file.
    throw FileError(arguments.signature, e.what(), "signature");
  }
  // The module's verdict comes before any output is opened, so a signature by another key or over
  // another block leaves the output path as it was.
  EFI_STATUS status = KeyedModule(key).Verify(buffer);
  Report report;
  report.Add("input", "attached to", arguments.prepared).Add("output", "to", arguments.output);
  AddLayout(report, layout);
  report.Add("key", "key", KeyReport(key, arguments.key.location));
  report.Add("status", "status", host::StatusName(status))
      .Add("accepted", "accepted", status == EFI_SUCCESS);
  // A rejected signature is a result, not an error: the report is still printed and the exit
  // status carries the verdict.
  if (status != EFI_SUCCESS) {
    report.Add("why", "why",
               "the module does not accept this signature under the key; nothing was written");
    report.Print(out, arguments.json);
    return kExitNotVerified;
  }
  if (arguments.safeguards.dryRun) {
    // Reached after the verification, so a dry run also tells whether the signature is accepted.
    plan.CheckWritable();
  } else {
    OutputSet outputs;
    AtomicFile &file = outputs.Add(arguments.output);
    file.Write(buffer);
    if (arguments.record) {
      Signed entry{arguments.prepared,
                   preparedSha256,
                   arguments.output,
                   Sha256Hex(buffer),
                   layout,
                   FindExcludedVolume(buffer.data() + layout.imageOffset, layout.imageLength),
                   host::Digest::kSha256};
      outputs.Add(*arguments.record).Write(SigningRecord(key, arguments.key.location, {entry}));
    }
    outputs.CommitAll();
  }
  report.Add("dry_run", "dry run (nothing written)", arguments.safeguards.dryRun);
  report.Print(out, arguments.json);
  return kExitDone;
}

// Writes the file that firmware holds to verify images. It takes only the modulus from the key, so
// a private key may be given without its secret part reaching the output.
int RunKeyfile(const KeyfileArguments &arguments, std::ostream &out) {
  FilePlan plan;
  AddKeyInputs(plan, arguments.key);
  plan.Write(arguments.output).Check();
  host::RsaKey key = LoadKey(arguments.key);
  CheckKeyPolicy(key, KeyUse::kKeyFile, Shown(arguments.key.location));
  // Runs before the file is built, so the wrong key cannot replace a good key file.
  CheckExpectedKey(arguments.safeguards.expectFingerprint, ModulusFingerprint(key),
                   arguments.key.location);
  Bytes file = KeyFile(key.Modulus(), arguments.format);
  if (arguments.safeguards.dryRun) {
    plan.CheckWritable();
  } else {
    WriteFileAtomically(arguments.output, file);
  }
  Report report;
  report.Add("output", "wrote", arguments.output)
      .Add("format", "as",
           arguments.format == KeyFormat::kRaw   ? "raw"
           : arguments.format == KeyFormat::kFfs ? "ffs"
                                                 : "fv")
      .Add("bytes", "bytes", uint64_t(file.size()))
      .Add("key", "key", KeyReport(key, arguments.key.location))
      .Add("dry_run", "dry run (nothing written)", arguments.safeguards.dryRun);
  report.Print(out, arguments.json);
  return kExitDone;
}

// Tells from the structure alone whether a file looks signed. No key is involved, so "signed" here
// does not mean that the signature verifies; RunVerify answers that.
int RunInspect(const std::string &signedPath, bool json, std::ostream &out) {
  MappedFile buffer(signedPath, InputKind::kImage);
  LayoutReport layout = ResolveLayout(buffer.data(), buffer.size());
  Report report;
  report.Add("file", "file", signedPath);
  // Completes the report and returns the exit status, so each early exit must first add the fields
  // it wants to show.
  auto notSigned = [&](const std::string &why) {
    report.Add("signed", "signed", false).Add("why", "why", why);
    report.Print(out, json);
    return kExitNotVerified;
  };
  if (layout.status != EFI_SUCCESS) {
    report.Add("status", "status", host::StatusName(layout.status));
    return notSigned("the layout is refused: it " + layout.reason);
  }
  AddLayout(report, layout);
  const uint8_t *signature = buffer.data() + layout.signatureOffset;
  if (!layout.marked) {
    // The plain layout has no marker to prove it, so a resolved layout is not enough and the
    // contents must have the shape of a signed image.
    PlainShapeReport shape = ClassifyPlain(buffer.data(), buffer.size());
    if (shape.shape != PlainShape::kSignedShape) {
      report.Add("excluded_volume", "excluded volume", Absent{});
      return notSigned(shape.why);
    }
  } else if (std::all_of(signature, signature + layout.signatureLength,
                         [&](uint8_t b) { return b == signature[0]; })) {
    // The test compares each byte with the first, so a region filled with any single value counts
    // as unsigned, and one differing byte is enough to count as signed.
    report.Add("excluded_volume", "excluded volume", Absent{});
    return notSigned(
        "the signature region is one repeated byte (the placeholder of flashtool "
        "digest): no signature is in place");
  }
  // The search sees the image region alone, so the reported offset counts from the start of that
  // region, not of the file.
  AddExcludedVolume(report,
                    FindExcludedVolume(buffer.data() + layout.imageOffset, layout.imageLength));
  report.Add("signed", "signed", true);
  report.Print(out, json);
  return kExitDone;
}

// Checks a signed file with the firmware module, taking the key from a firmware image or a key
// argument. The order matters: LoadFirmware adds the volumes, the module is dispatched on them,
// and only then can KeyFileData search for the key.
int RunVerify(const VerifyArguments &arguments, std::ostream &out) {
  host::PeiFoundation foundation;
  foundation.SetFillNewMemory(false);
  Report report;
  report.Add("file", "file", arguments.signedPath);
  std::optional<std::string> keyFingerprint = LoadFirmware(foundation, arguments, report);
  MappedFile buffer(arguments.signedPath, InputKind::kImage);
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  if (ppi == nullptr) throw std::runtime_error("the module did not install its PPI");
  std::optional<Bytes> keyFile = KeyFileData();
  if (arguments.firmware) {
    if (keyFile) {
      // The key file's data is the modulus itself, so its SHA-256 can be compared with the
      // fingerprint that --expect-fingerprint takes.
      keyFingerprint = Sha256Hex(*keyFile);
      report.Add("key_file", "key file",
                 Report()
                     .Add("bytes", "bytes", uint64_t(keyFile->size()))
                     .Add("fingerprint", "SHA-256", *keyFingerprint));
    } else {
      // A missing key file does not end the command: the service still runs, and WhyRefused
      // explains its refusal.
      report.Add("key_file", "key file", Absent{});
    }
  }
  if (arguments.expectFingerprint) {
    const std::string wanted = ExpectedFingerprint(*arguments.expectFingerprint);
    // An empty optional is unequal to any string, so an expectation also fails when the firmware
    // holds no key file. The signature is then not examined at all.
    if (keyFingerprint != wanted) {
      report.Add("verified", "verified", false)
          .Add("why", "why",
               "the key's modulus SHA-256 is " + keyFingerprint.value_or("(no key file)") +
                   ", not the expected " + wanted);
      report.Print(out, arguments.json);
      return kExitNotVerified;
    }
  }
  // Resolved separately for the report and the explanation. The service is called even when this
  // fails, so the status shown is the service's own.
  LayoutReport layout = ResolveLayout(buffer.data(), buffer.size());
  if (layout.status == EFI_SUCCESS) AddLayout(report, layout);
  // The service's in-place form, on the read-only mapping of the file: the
  // default form's verdict for every buffer (the tests and the verify
  // fuzzer hold the two to that), without a copy of the image and without
  // writing the file's pages, which could not be written anyway.
  const host::MemoryUsage before = foundation.Usage();
  EFI_STATUS status = VerifyReadOnly(buffer.data(), buffer.size());
  const host::MemoryUsage consumed = Difference(foundation.Usage(), before);
  report.Add("status", "status", host::StatusName(status))
      .Add("verified", "verified", status == EFI_SUCCESS);
  if (status != EFI_SUCCESS) report.Add("why", "why", WhyRefused(status, layout, keyFile));
  report.Add("memory", "consumed", MemoryReport(consumed));
  report.Print(out, arguments.json);
  return status == EFI_SUCCESS ? kExitDone : kExitNotVerified;
}

// Signs a sample image in both layouts with both digests, then verifies each result untouched,
// with a signed byte changed and with an excluded byte changed. The exit status tells whether all
// twelve verdicts were as expected.
int RunDemo(std::ostream &out) {
  out << "Generating a TEST KEY (2048-bit RSA, e = " << ModuleExponent()
      << ") for this demo only: never ship images signed with it.\n";
  host::RsaKey key = host::RsaKey::Generate(2048, ModuleExponent());
  ExcludedVolume excluded;
  Bytes image = SampleFirmwareImage(&excluded);
  out << "Sample firmware image: " << image.size()
      << " bytes in three volumes; the variable store at offset " << excluded.offset << " ("
      << excluded.length << " bytes) is excluded from the signature.\n\n";

  // One module serves all four combinations, since they share the key.
  KeyedModule module(key);
  out << std::left << std::setw(8) << "layout" << std::setw(9) << "digest" << std::setw(24)
      << "as signed" << std::setw(24) << "signed byte changed" << std::setw(24)
      << "excluded byte changed"
      << "memory per call\n";
  bool allAsExpected = true;
  for (Layout layout : {Layout::kPlain, Layout::kMarked}) {
    for (host::Digest digest : {host::Digest::kSha256, host::Digest::kSha1}) {
      SignOptions options;
      options.layout = layout;
      options.digest = digest;
      Bytes signedImage = SignImage(image, key, options);
      LayoutReport where = ResolveLayout(signedImage);
      Bytes tampered = signedImage;
      // Flips one bit inside the image region. The position has to lie outside the excluded
      // volume, or the change would not count.
      tampered[where.imageOffset + 100] ^= 0x01;
      Bytes excludedChanged = signedImage;
      // Hits the last byte of the excluded volume: offset 4096 and length 512 would give 4607
      // within the image region. An excluded range one byte too short would show up here.
      excludedChanged[where.imageOffset + excluded.offset + excluded.length - 1] ^= 0x01;
      host::VerifyOutcome asSigned = host::CallVerify(module.foundation, *module.ppi, signedImage);
      host::VerifyOutcome changed = host::CallVerify(module.foundation, *module.ppi, tampered);
      host::VerifyOutcome outside =
          host::CallVerify(module.foundation, *module.ppi, excludedChanged);
      // A changed signed byte must give exactly EFI_SECURITY_VIOLATION; a refusal for another
      // reason, such as lack of memory, counts as a failure of the demo.
      allAsExpected = allAsExpected && asSigned.status == EFI_SUCCESS &&
                      changed.status == EFI_SECURITY_VIOLATION && outside.status == EFI_SUCCESS &&
                      asSigned.bufferRestored && changed.bufferRestored && outside.bufferRestored;
      out << std::setw(8) << (layout == Layout::kPlain ? "plain" : "marked") << std::setw(9)
          << (digest == host::Digest::kSha256 ? "SHA-256" : "SHA-1") << std::setw(24)
          << host::StatusName(asSigned.status) << std::setw(24) << host::StatusName(changed.status)
          << std::setw(24) << host::StatusName(outside.status) << Describe(asSigned.consumed)
          << "\n";
    }
  }
  out << "\nEvery buffer was restored byte for byte after each call.\n";
  return allAsExpected ? kExitDone : kExitNotVerified;
}

// Describes a PE32 file and lists its problems after the description, so a faulty file is still
// shown in full; any problem makes the exit status kExitNotVerified.
int RunPeCheck(const std::string &imagePath, std::ostream &out) {
  PeReport report = InspectPe32(ReadFile(imagePath, InputKind::kPe32));
  // std::hex stays set on the stream, so each group of numbers ends with std::dec; otherwise later
  // sizes would print in hexadecimal.
  out << imagePath << ": PE32, entry 0x" << std::hex << report.entryPoint << ", image size 0x"
      << report.imageSize << ", alignment 0x" << report.sectionAlignment << std::dec << "\n";
  out << "  machine 0x" << std::hex << report.machine << ", subsystem 0x" << report.subsystem
      << ", file alignment 0x" << report.fileAlignment << ", relocations 0x"
      << report.relocationSize << " bytes, imports 0x" << report.importSize << " bytes" << std::dec
      << "\n";
  for (const PeSection &s : report.sections) {
    out << "  " << std::left << std::setw(8) << s.name << " " << std::right << std::setw(7)
        << s.rawSize << " bytes at 0x" << std::hex << s.virtualAddress << std::dec << "\n";
  }
  for (const std::string &problem : report.problems) out << imagePath << ": " << problem << "\n";
  return report.problems.empty() ? kExitDone : kExitNotVerified;
}

// Wraps a PE32 image as a PEIM file. The names, GUIDs and image are checked before the output is
// written, so a refusal leaves an existing file alone.
int RunPeimFile(const PeimFileArguments &arguments, std::ostream &out) {
  FilePlan().Read(arguments.pe32).Write(arguments.output).Check();
  PeimFileOptions options;
  if (arguments.offset) options.fileOffset = ParseFileOffset(*arguments.offset);
  options.pe32 = ReadFile(arguments.pe32, InputKind::kPe32);
  PeReport report = InspectPe32(options.pe32);
  // Stops at the first problem; RunPeCheck lists them all.
  if (!report.problems.empty()) throw FileError(arguments.pe32, report.problems.front());
  const std::vector<EFI_GUID> dependencies = ParseGuids(arguments.dependencies);
  options.name = ParseGuid(arguments.name);
  // The alignment comes from the image, not from the user, so the file asks for what the PE32
  // header needs.
  options.imageAlignment = report.sectionAlignment;
  options.dependencies = DependencyExpression(dependencies);
  options.userInterfaceName = arguments.userInterfaceName;
  options.versionString = arguments.versionString;
  Bytes file = ForImage(arguments.pe32, [&] { return PeimFile(options); });
  WriteFileAtomically(arguments.output, file);
  // Read back from the finished file's header, so the line printed shows what the file declares,
  // which can be compared with the image alignment beside it.
  const uint32_t dataAlignment =
      host::DataAlignmentOf(file[offsetof(EFI_FFS_FILE_HEADER, Attributes)]);
  out << "wrote " << arguments.output << ": PEIM file of " << file.size()
      << " bytes, data alignment " << dataAlignment
      << (options.fileOffset ? " at offset " + std::to_string(*options.fileOffset) : "")
      << " (image alignment " << report.sectionAlignment << ")"
      << (dependencies.empty() ? ", no dependency section" : ", with a dependency section") << "\n";
  return kExitDone;
}

// Writes a dependency expression that requires all the given PPIs; an empty list is valid and
// gives an expression that is simply TRUE.
int RunDepex(const std::vector<std::string> &ppis, const std::string &output, std::ostream &out) {
  FilePlan().Write(output).Check();
  const std::vector<EFI_GUID> guids = ParseGuids(ppis);
  Bytes depex = DependencyExpressionFile(guids);
  WriteFileAtomically(output, depex);
  out << "wrote " << output << ": " << depex.size() << "-byte dependency expression, "
      << (guids.empty() ? "TRUE (no PPI needed)"
                        : std::to_string(guids.size()) + " PPIs, all required")
      << "\n";
  return kExitDone;
}

int RunRawFile(const std::string &name, const std::string &data, const std::string &output,
               bool large, std::ostream &out) {
  FilePlan().Read(data).Write(output).Check();
  Bytes contents = ReadFile(data, InputKind::kData);
  Bytes file;
  try {
    file = RawFileBytes(ParseGuid(name), contents, large);
  } catch (const std::length_error &) {
    // A 24-bit size ends at 16,777,215 bytes. The length_error would otherwise pass through as a
    // bare library message without pointing to --large.
    throw FileError(
        data,
        "too large for a file's 24-bit size (16 MiB); --large makes a large file, which "
        "volumes of the firmware file system 3 hold");
  }
  WriteFileAtomically(output, file);
  out << "wrote " << output << ": " << (large ? "large " : "") << "RAW file of " << file.size()
      << " bytes\n";
  return kExitDone;
}

int RunSampleImage(const std::string &output, std::ostream &out) {
  FilePlan().Write(output).Check();
  ExcludedVolume excluded;
  WriteFileAtomically(output, SampleFirmwareImage(&excluded));
  out << "wrote " << output << "; excluded volume at offset " << excluded.offset << ", length "
      << excluded.length << "\n";
  return kExitDone;
}

// Makes a key pair and writes it as a PEM file that only its owner can read. The cheap checks come
// first, so a refused request generates no key.
int RunGenerateKey(size_t bits, uint64_t exponent, const std::string &output, bool force,
                   std::ostream &out) {
  // Must precede the generation: bits is narrowed to int and the exponent to unsigned long below,
  // and values that did not fit would change silently.
  CheckKeyRequest(bits, exponent);
  FilePlan().Write(output).Check();
  // Replacing a private key would lose it for good, so an existing file is refused before the new
  // key is made.
  if (!force && ::access(output.c_str(), F_OK) == 0) {
    throw FileError(output, "exists; a key is never overwritten (--force replaces it)", "output");
  }
  host::RsaKey key =
      host::RsaKey::Generate(int(bits), (unsigned long)exponent);  // the module's: 24 bits
  std::string pem = key.PrivatePem();
  // The mode is given with the write, and it keeps WarnIfReadableByOthers quiet when the key is
  // loaded later.
  WriteFileAtomically(output, Bytes(pem.begin(), pem.end()), 0600);
  OPENSSL_cleanse(pem.data(), pem.size());
  // The fingerprint printed here can be given to --expect-fingerprint in later commands.
  out << "wrote " << output << " (mode 0600): " << bits << "-bit RSA key, e = " << exponent
      << ", modulus SHA-256 " << ModulusFingerprint(key) << "\n";
  return kExitDone;
}

}  // namespace flashtool
