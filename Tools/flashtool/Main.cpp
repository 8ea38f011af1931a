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
  } catch (const std::exception &e) {
    std::cerr << "flashtool: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
