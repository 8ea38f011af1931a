// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool: signs, packages, inspects and verifies signed flash images,
// running the module's own code on our host PEI foundation.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "Host/HostControlRegisters.h"
#include "Host/ModuleRunner.h"
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/Report.h"

namespace {

using namespace flashtool;

constexpr const char *kExitStatuses =
    "Exit status: 0 verified or done; 1 not verified (inspect: not a signed buffer; a key other "
    "than --expect-fingerprint's); 2 bad input (files, keys, images, arguments' values); 64 usage "
    "(an unknown command or option, a missing argument). With --json, a failure prints "
    "{\"status\", \"stage\", \"reason\"}.";

void AddKeyOptions(CLI::App *command, KeyArguments &key, const std::string &what, bool required) {
  CLI::Option *location = command->add_option(
      "--key", key.location, what + ": a PEM or DER file, or a pkcs11: URI (RFC 7512)");
  if (required) location->required();
  command->add_option("--pin-source", key.pinSource,
                      "Where the token's PIN or the key file's passphrase is: env:NAME, "
                      "file:PATH or fd:N (never the secret itself)");
  command->add_option("--pkcs11-module", key.pkcs11Module,
                      "The PKCS#11 module for a pkcs11: key (default: the URI's module-path, else "
                      "p11-kit's proxy)");
}

void AddSignOptions(CLI::App *command, std::string &digest, std::string &payload,
                    std::string &layout, std::optional<std::string> &container) {
  command->add_option("--digest", digest, "sha256 or sha1")
      ->check(CLI::IsMember({"sha256", "sha1"}));
  command->add_option("--payload", payload, "digestinfo or bare")
      ->check(CLI::IsMember({"digestinfo", "bare"}));
  command->add_option("--layout", layout, "plain or marked")
      ->check(CLI::IsMember({"plain", "marked"}));
  command->add_option("--container", container,
                      "Existing \"MZ\" file to append the blocks to (marked layout)");
}

// --dry-run and --expect-fingerprint.
void AddSafeguards(CLI::App *command, Safeguards &safeguards, bool dryRun = true) {
  if (dryRun) {
    command->add_flag("--dry-run", safeguards.dryRun,
                      "Make every check (key, PIN, policy, image, output paths) and write nothing");
  }
  command
      ->add_option("--expect-fingerprint", safeguards.expectFingerprint,
                   "Refuse (exit 1, nothing written) unless the key's modulus SHA-256 is this (64 "
                   "hex digits)")
      ->check([](const std::string &text) {
        return NormalizedFingerprint(text).empty() ? std::string("64 hex digits, the SHA-256")
                                                   : std::string();
      });
}

SignOptions MakeSignOptions(const std::string &digest, const std::string &payload,
                            const std::string &layout) {
  SignOptions options;
  options.digest = digest == "sha1" ? host::Digest::kSha1 : host::Digest::kSha256;
  options.payload = payload == "bare" ? host::Payload::kBare : host::Payload::kDigestInfo;
  options.layout = layout == "marked" ? Layout::kMarked : Layout::kPlain;
  return options;
}

// Why a first argument that is neither an option nor a command is refused,
// naming it (CLI11 would only say that a subcommand is required); "" when
// it is one.
std::string UnknownCommand(const CLI::App &app, int argc, char **argv) {
  if (argc < 2 || argv[1][0] == '-') return "";
  for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; })) {
    if (command->get_name() == argv[1]) return "";
  }
  std::string names;
  for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; })) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return std::string("unknown command '") + argv[1] + "' (commands: " + names + ")";
}

bool WantsJson(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

// A failure: its line on stderr and, for --json, one object on stdout, so
// that a script's JSON reader has something to read.
int Fail(bool json, int status, const std::string &stage, const std::string &reason) {
  std::cerr << "flashtool: " << reason << "\n";
  if (json) {
    flashtool::Report()
        .Add("status", "status", uint64_t(status))
        .Add("stage", "stage", stage)
        .Add("reason", "reason", reason)
        .PrintJson(std::cout);
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  // A file-size limit makes write() fail with EFBIG instead of killing us,
  // so that the temporary output is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  // An interrupted step of a pipeline leaves no half-written file behind.
  RemoveTemporaryFilesOnSignals();
  // The benchmark's integer-only run: the module's portable hash kernels,
  // as on a platform without SSE.
  std::unique_ptr<host::XmmDisabled> portable;
  if (const char *value = std::getenv("FIV_PORTABLE_SHA");
      value != nullptr && std::string(value) == "1") {
    portable = std::make_unique<host::XmmDisabled>();
  }

  CLI::App app{"flashtool: sign, package, inspect and verify signed flash images"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("flashtool ") + FLASHTOOL_VERSION);
  app.option_defaults()->always_capture_default();
  app.footer(kExitStatuses);

  SignArguments sign;
  std::string digest = "sha256", payload = "digestinfo", layout = "plain";
  CLI::App *signCommand = app.add_subcommand("sign", "Sign an image in the plain or marked layout");
  AddKeyOptions(signCommand, sign.key, "Private key", true);
  AddSignOptions(signCommand, digest, payload, layout, sign.container);
  signCommand->add_flag("--force", sign.force,
                        "Sign an empty image, or one that looks signed already, anyway");
  signCommand->add_flag("--json", sign.json, "Print the report as JSON");
  AddSafeguards(signCommand, sign.safeguards);
  signCommand->add_option("--record", sign.record,
                          "Write a signing record (JSON: tool, time, inputs' and outputs' SHA-256, "
                          "layout, digest, key) to this file");
  signCommand->add_option("IMAGE", sign.images, "The images to sign (one key login for all)")
      ->required();
  signCommand
      ->add_option("-o,--output", sign.outputs, "The signed buffers, one per image, in order")
      ->required();

  DigestArguments tbs;
  KeyArguments tbsKey;
  CLI::App *digestCommand = app.add_subcommand(
      "digest", "First step of a signature made elsewhere: what the key must sign");
  AddKeyOptions(digestCommand, tbsKey, "The signing key (public suffices; sizes the signature)",
                false);
  digestCommand
      ->add_option("--key-bits", tbs.signatureBits, "The key's size when no --key is given")
      ->check(CLI::IsMember({2048, 1024}));
  AddSignOptions(digestCommand, digest, payload, layout, tbs.container);
  digestCommand
      ->add_option("--tbs", tbs.toBeSigned,
                   "Where to write the block to sign (PKCS#1 v1.5: DigestInfo and digest)")
      ->required();
  digestCommand->add_option("--digest-out", tbs.digestOutput, "Where to write the bare digest");
  digestCommand->add_flag("--force", tbs.force,
                          "Prepare an empty image, or one that looks signed already, anyway");
  digestCommand->add_flag("--json", tbs.json, "Print the report as JSON");
  digestCommand->add_flag("--dry-run", tbs.dryRun, "Make every check and write nothing");
  digestCommand->add_option("IMAGE", tbs.image, "The image to sign")->required();
  digestCommand
      ->add_option("-o,--output", tbs.output, "The prepared buffer (signature region zeroed)")
      ->required();

  AttachArguments attach;
  CLI::App *attachCommand = app.add_subcommand(
      "attach", "Second step: put a signature made elsewhere into the prepared buffer");
  AddKeyOptions(attachCommand, attach.key,
                "The public key (or certificate) the signature must verify under", true);
  attachCommand
      ->add_option("--signature", attach.signature,
                   "The signature, as many bytes as the key's modulus")
      ->required();
  attachCommand->add_flag("--force", attach.force,
                          "Replace a signature region that is not the placeholder");
  attachCommand->add_flag("--json", attach.json, "Print the report as JSON");
  AddSafeguards(attachCommand, attach.safeguards);
  attachCommand->add_option("--record", attach.record, "Write a signing record to this file");
  attachCommand->add_option("PREPARED", attach.prepared, "The buffer flashtool digest wrote")
      ->required();
  attachCommand->add_option("-o,--output", attach.output, "The signed buffer")->required();

  KeyfileArguments keyfile;
  std::string format = "raw";
  CLI::App *keyfileCommand =
      app.add_subcommand("keyfile", "Write the key's modulus for the running firmware");
  AddKeyOptions(keyfileCommand, keyfile.key, "Public or private key, or certificate", true);
  keyfileCommand->add_option("-o,--output", keyfile.output, "Output file")->required();
  keyfileCommand->add_option("--format", format, "raw, ffs or fv")
      ->check(CLI::IsMember({"raw", "ffs", "fv"}));
  keyfileCommand->add_flag("--json", keyfile.json, "Print the report as JSON");
  AddSafeguards(keyfileCommand, keyfile.safeguards);

  std::string inspectPath;
  bool inspectJson = false;
  CLI::App *inspectCommand =
      app.add_subcommand("inspect", "Show the layout, regions and excluded volume");
  inspectCommand->add_option("SIGNED", inspectPath, "A signed buffer")->required();
  inspectCommand->add_flag("--json", inspectJson, "Print the report as JSON");

  VerifyArguments verify;
  KeyArguments verifyKey;
  CLI::App *verifyCommand =
      app.add_subcommand("verify", "Verify through the module on our PEI foundation");
  auto *firmware = verifyCommand->add_option("--firmware", verify.firmware,
                                             "Firmware holding the key file (.fd or volume)");
  AddKeyOptions(verifyCommand, verifyKey, "Public key: builds a volume holding it", false);
  firmware->excludes(verifyCommand->get_option("--key"));
  verifyCommand->add_flag("--json", verify.json, "Print the report as JSON");
  Safeguards verifySafeguards;
  AddSafeguards(verifyCommand, verifySafeguards, false);
  verifyCommand->add_option("SIGNED", verify.signedPath, "A signed buffer")->required();

  CLI::App *demoCommand =
      app.add_subcommand("demo", "Sign and verify a sample image with a test key");

  std::string peImage;
  CLI::App *peCheckCommand =
      app.add_subcommand("pecheck", "Check a PE32 image for loading in place");
  peCheckCommand->add_option("IMAGE", peImage, "A PE32 image")->required();

  CLI::App *ffsCommand = app.add_subcommand("ffs", "Make firmware files");
  ffsCommand->require_subcommand(1);
  PeimFileArguments peim;
  CLI::App *peimCommand = ffsCommand->add_subcommand("peim", "A PEIM file from a PE32 image");
  peimCommand->add_option("--pe32", peim.pe32, "The PE32 image")->required();
  peimCommand->add_option("--name", peim.name, "The file's GUID")->required();
  peimCommand->add_option("--depex", peim.dependencies,
                          "A PPI GUID the PEIM needs (repeatable, all required)");
  peimCommand->add_option(
      "--offset", peim.offset,
      "Offset of the file in its volume, a multiple of 8 (default: the file's data-alignment "
      "attribute, for a volume builder to honour)");
  peimCommand->add_option("--ui", peim.userInterfaceName,
                          "A user-interface section with this name");
  peimCommand->add_option("--version-string", peim.versionString,
                          "A version section with this string");
  peimCommand->add_option("-o,--output", peim.output, "Output file")->required();
  std::vector<std::string> depexPpis;
  std::string depexOutput;
  CLI::App *depexCommand = ffsCommand->add_subcommand(
      "depex", "A PEI dependency expression file for an EDK2 binary INF (PEI_DEPEX|...)");
  depexCommand->add_option("--ppi", depexPpis,
                           "A PPI GUID the PEIM needs (repeatable, all required; none: TRUE)");
  depexCommand->add_option("-o,--output", depexOutput, "Output file")->required();
  std::string rawName, rawData, rawOutput;
  CLI::App *rawCommand = ffsCommand->add_subcommand("raw", "A RAW file");
  rawCommand->add_option("--name", rawName, "The file's GUID")->required();
  rawCommand->add_option("--data", rawData, "The file's contents")->required();
  rawCommand->add_option("-o,--output", rawOutput, "Output file")->required();
  bool rawLarge = false;
  rawCommand->add_flag("--large", rawLarge,
                       "A large file (32-byte header, for firmware file system 3 volumes)");

  std::string sampleOutput;
  CLI::App *sampleCommand =
      app.add_subcommand("sample-image", "Write the demo's sample firmware image");
  sampleCommand->add_option("-o,--output", sampleOutput, "Output file")->required();

  size_t keyBits = 2048;
  uint64_t keyExponent = host::ModuleExponent();
  std::string keyOutput;
  bool keyForce = false;
  CLI::App *genkeyCommand =
      app.add_subcommand("genkey", "Generate an RSA key (for tests and bring-up)");
  genkeyCommand->add_option("--bits", keyBits, "Modulus size: 2048, or 1024 for the marked layout");
  genkeyCommand->add_option("--exponent", keyExponent, "Public exponent (must be the module's)");
  genkeyCommand->add_flag("--force", keyForce, "Replace an existing file");
  genkeyCommand->add_option("-o,--output", keyOutput, "PEM file to write (mode 0600)")->required();

  for (CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; }))
    command->footer(kExitStatuses);

  const bool json = WantsJson(argc, argv);
  if (std::string unknown = UnknownCommand(app, argc, argv); !unknown.empty()) {
    return Fail(json, kExitUsage, "arguments", unknown);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ValidationError &e) {
    // A value the option does not take: bad input, as the README says.
    return Fail(json, kExitBadInput, "arguments",
                std::string(e.what()) + " (see flashtool --help)");
  } catch (const CLI::ConversionError &e) {
    return Fail(json, kExitBadInput, "arguments",
                std::string(e.what()) + " (see flashtool --help)");
  } catch (const CLI::ParseError &e) {
    return Fail(json, kExitUsage, "arguments", std::string(e.what()) + " (see flashtool --help)");
  }

  try {
    if (signCommand->parsed()) {
      sign.options = MakeSignOptions(digest, payload, layout);
      if (sign.container && sign.options.layout != Layout::kMarked) {
        throw ToolError("arguments", "--container needs --layout marked");
      }
      return RunSign(sign, std::cout);
    }
    if (digestCommand->parsed()) {
      tbs.options = MakeSignOptions(digest, payload, layout);
      if (!tbsKey.location.empty()) tbs.key = tbsKey;
      return RunDigest(tbs, std::cout);
    }
    if (attachCommand->parsed()) return RunAttach(attach, std::cout);
    if (keyfileCommand->parsed()) {
      const std::map<std::string, KeyFormat> formats = {
          {"raw", KeyFormat::kRaw}, {"ffs", KeyFormat::kFfs}, {"fv", KeyFormat::kFv}};
      keyfile.format = formats.at(format);
      return RunKeyfile(keyfile, std::cout);
    }
    if (inspectCommand->parsed()) return RunInspect(inspectPath, inspectJson, std::cout);
    if (verifyCommand->parsed()) {
      if (!verifyKey.location.empty()) verify.publicKey = verifyKey;
      verify.expectFingerprint = verifySafeguards.expectFingerprint;
      return RunVerify(verify, std::cout);
    }
    if (demoCommand->parsed()) return RunDemo(std::cout);
    if (peCheckCommand->parsed()) return RunPeCheck(peImage, std::cout);
    if (peimCommand->parsed()) return RunPeimFile(peim, std::cout);
    if (depexCommand->parsed()) return RunDepex(depexPpis, depexOutput, std::cout);
    if (rawCommand->parsed()) return RunRawFile(rawName, rawData, rawOutput, rawLarge, std::cout);
    if (sampleCommand->parsed()) return RunSampleImage(sampleOutput, std::cout);
    if (genkeyCommand->parsed())
      return RunGenerateKey(keyBits, keyExponent, keyOutput, keyForce, std::cout);
  } catch (const ToolError &e) {
    return Fail(json, e.exitStatus(), e.stage(), e.what());
  } catch (const std::exception &e) {
    return Fail(json, kExitBadInput, "command", e.what());
  }
  return kExitDone;
}
