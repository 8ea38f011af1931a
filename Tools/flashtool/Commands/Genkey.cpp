// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool genkey: a new RSA key for tests and bring-up, written as PEM
// with mode 0600; an existing file is kept unless --force. It refuses what
// sign would refuse.
#include <openssl/crypto.h>
#include <unistd.h>

#include "Host/ModuleRunner.h"
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/KeyPolicy.h"

namespace flashtool {
namespace {

// Generates an RSA key and stores it as PEM, after checks on the output path, the numbers, the key
// policy and an existing file. As all of these precede the generation, a refused request never
// creates a key. The summary identifies the key by its modulus fingerprint, without printing
// private parts.
class GenkeyCommand : public Command {
 public:
  std::string Name() const override { return "genkey"; }

  void Define(CommandLine &line) override {
    line.Option("--bits", bits_);
    line.Option("--exponent", exponent_);
    line.Flag("--force", force_);
    line.Option("-o", output_);
  }

  int Run(Output &out) override {
    Require(!output_.empty(), "-o", Name());
    // Standard output is no file of its own that mode 0600 could restrict.
    if (IsStandardStream(output_)) {
      throw ToolError("arguments",
                      "genkey writes a private key to a file, never to standard output");
    }
    const uint64_t bits = Number(bits_, "--bits");
    const uint64_t exponent =
        exponent_.empty() ? uint64_t(host::ModuleExponent()) : Number(exponent_, "--exponent");
    // Checks the full 64-bit numbers before the casts below narrow them: 4294969344 bits would
    // become 2048 as a 32-bit int.
    CheckKeyRequest(bits, exponent);
    FilePlan().Write(output_).Check();
    // F_OK asks only whether the path exists, and access returns 0 if it does.
    if (!force_ && ::access(output_.c_str(), F_OK) == 0) {
      throw FileError(output_, "exists; a key is never overwritten (--force replaces it)",
                      "output");
    }
    host::RsaKey key = host::RsaKey::Generate(int(bits), (unsigned long)exponent);
    std::string pem = key.PrivatePem();
    WriteFileAtomically(output_, Bytes(pem.begin(), pem.end()), 0600);
    // Unlike a plain memset, this call is not optimized away, although pem is not read again.
    OPENSSL_cleanse(pem.data(), pem.size());
    out.Text() << "wrote " << output_ << " (mode 0600): " << bits
               << "-bit RSA key, e = " << exponent << ", modulus SHA-256 "
               << ModulusFingerprint(key) << "\n";
    return kExitDone;
  }

 private:
  std::string bits_ = "2048", exponent_, output_;
  bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeGenkeyCommand() { return std::make_unique<GenkeyCommand>(); }

}  // namespace flashtool
