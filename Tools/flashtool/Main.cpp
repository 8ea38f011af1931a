// flashtool: signs, packages, inspects and verifies signed flash images,
// running the module's own code on our host PEI foundation.
#include <CLI/CLI.hpp>

#include <iostream>
#include <map>

#include "Tools/flashtool/Commands.h"

int main(int argc, char **argv) {
  using namespace flashtool;
  CLI::App app{"flashtool: sign, package, inspect and verify signed flash images"};
  app.require_subcommand(1);

  SignArguments sign;
  std::string digest = "sha256", payload = "digestinfo", layout = "plain";
  CLI::App *signCommand = app.add_subcommand("sign", "Sign an image in the plain or marked layout");
  signCommand->add_option("--key", sign.key, "Private key (PEM or DER)")->required();
  signCommand->add_option("--digest", digest, "sha256 or sha1")->check(CLI::IsMember({"sha256", "sha1"}));
  signCommand->add_option("--payload", payload, "digestinfo or bare")->check(CLI::IsMember({"digestinfo", "bare"}));
  signCommand->add_option("--layout", layout, "plain or marked")->check(CLI::IsMember({"plain", "marked"}));
  signCommand->add_option("--container", sign.container, "Existing \"MZ\" file to append the blocks to (marked layout)");
  signCommand->add_option("IMAGE", sign.image, "The image to sign")->required();
  signCommand->add_option("-o,--output", sign.output, "The signed buffer")->required();

  std::string keyfileKey, keyfileOutput, format = "raw";
  CLI::App *keyfileCommand = app.add_subcommand("keyfile", "Write the key's modulus for the running firmware");
  keyfileCommand->add_option("--key", keyfileKey, "Public or private key (PEM or DER)")->required();
  keyfileCommand->add_option("-o,--output", keyfileOutput, "Output file")->required();
  keyfileCommand->add_option("--format", format, "raw, ffs or fv")->check(CLI::IsMember({"raw", "ffs", "fv"}));

  std::string inspectPath;
  CLI::App *inspectCommand = app.add_subcommand("inspect", "Show the layout, regions and excluded volume");
  inspectCommand->add_option("SIGNED", inspectPath, "A signed buffer")->required();

  VerifyArguments verify;
  CLI::App *verifyCommand = app.add_subcommand("verify", "Verify through the module on our PEI foundation");
  auto *firmware = verifyCommand->add_option("--firmware", verify.firmware, "Firmware holding the key file (.fd or volume)");
  auto *publicKey = verifyCommand->add_option("--key", verify.publicKey, "Public key: builds a volume holding it");
  firmware->excludes(publicKey);
  verifyCommand->add_option("SIGNED", verify.signedPath, "A signed buffer")->required();

  CLI::App *demoCommand = app.add_subcommand("demo", "Sign and verify a sample image with a test key");

  std::string peImage;
  CLI::App *peCheckCommand = app.add_subcommand("pecheck", "Check a PE32 image for loading in place");
  peCheckCommand->add_option("IMAGE", peImage, "A PE32 image")->required();

  CLI::App *ffsCommand = app.add_subcommand("ffs", "Make firmware files");
  ffsCommand->require_subcommand(1);
  PeimFileArguments peim;
  CLI::App *peimCommand = ffsCommand->add_subcommand("peim", "A PEIM file from a PE32 image");
  peimCommand->add_option("--pe32", peim.pe32, "The PE32 image")->required();
  peimCommand->add_option("--name", peim.name, "The file's GUID")->required();
  peimCommand->add_option("--depex", peim.dependencies, "A PPI GUID the PEIM needs (repeatable, all required)");
  peimCommand->add_option("--offset", peim.offset, "Offset of the file in its volume (for the image's alignment)");
  peimCommand->add_option("-o,--output", peim.output, "Output file")->required();
  std::string rawName, rawData, rawOutput;
  CLI::App *rawCommand = ffsCommand->add_subcommand("raw", "A RAW file");
  rawCommand->add_option("--name", rawName, "The file's GUID")->required();
  rawCommand->add_option("--data", rawData, "The file's contents")->required();
  rawCommand->add_option("-o,--output", rawOutput, "Output file")->required();
  bool rawLarge = false;
  rawCommand->add_flag("--large", rawLarge, "A large file (32-byte header, for firmware file system 3 volumes)");

  std::string sampleOutput;
  CLI::App *sampleCommand = app.add_subcommand("sample-image", "Write the demo's sample firmware image");
  sampleCommand->add_option("-o,--output", sampleOutput, "Output file")->required();

  int keyBits = 2048;
  unsigned long keyExponent = 65537;
  std::string keyOutput;
  CLI::App *genkeyCommand = app.add_subcommand("genkey", "Generate an RSA key (for tests and bring-up)");
  genkeyCommand->add_option("--bits", keyBits, "Modulus size")->check(CLI::Range(1024, 4096));
  genkeyCommand->add_option("--exponent", keyExponent, "Public exponent");
  genkeyCommand->add_option("-o,--output", keyOutput, "PEM file to write")->required();

  CLI11_PARSE(app, argc, argv);
  try {
    if (signCommand->parsed()) {
      sign.options.digest = digest == "sha1" ? host::Digest::kSha1 : host::Digest::kSha256;
      sign.options.payload = payload == "bare" ? host::Payload::kBare : host::Payload::kDigestInfo;
      sign.options.layout = layout == "marked" ? Layout::kMarked : Layout::kPlain;
      if (sign.container && sign.options.layout != Layout::kMarked) {
        throw std::runtime_error("--container needs --layout marked");
      }
      return RunSign(sign, std::cout);
    }
    if (keyfileCommand->parsed()) {
      const std::map<std::string, KeyFormat> formats = {
          {"raw", KeyFormat::kRaw}, {"ffs", KeyFormat::kFfs}, {"fv", KeyFormat::kFv}};
      return RunKeyfile(keyfileKey, keyfileOutput, formats.at(format), std::cout);
    }
    if (inspectCommand->parsed()) return RunInspect(inspectPath, std::cout);
    if (verifyCommand->parsed()) return RunVerify(verify, std::cout);
    if (demoCommand->parsed()) return RunDemo(std::cout);
    if (peCheckCommand->parsed()) return RunPeCheck(peImage, std::cout);
    if (peimCommand->parsed()) return RunPeimFile(peim, std::cout);
    if (rawCommand->parsed()) return RunRawFile(rawName, rawData, rawOutput, rawLarge, std::cout);
    if (sampleCommand->parsed()) {
      ExcludedVolume excluded;
      WriteFile(sampleOutput, SampleFirmwareImage(&excluded));
      std::cout << "wrote " << sampleOutput << "; excluded volume at offset " << excluded.offset << ", length "
                << excluded.length << "\n";
      return 0;
    }
    if (genkeyCommand->parsed()) return RunGenerateKey(keyBits, keyExponent, keyOutput, std::cout);
  } catch (const std::exception &e) {
    std::cerr << "flashtool: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
