// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool's commands. Each prints its report to `out` (as text, or as one
// JSON object with `json`) and returns the exit status (ToolError.h); bad
// input is thrown as a ToolError with a one-line message that names the
// file or URI, never a secret. A command that writes first checks its whole
// file plan (FileIo.h), then reads, then writes its outputs, all of them
// only once every one is complete.
#ifndef TOOLS_FLASHTOOL_COMMANDS_H_
#define TOOLS_FLASHTOOL_COMMANDS_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"

namespace flashtool {

// How a command reaches its key: a file or a pkcs11: URI, the source of its
// PIN or passphrase ("env:NAME", "file:PATH" or "fd:N"), and the PKCS#11
// module.
struct KeyArguments {
  std::string location;
  std::optional<std::string> pinSource;
  std::string pkcs11Module;
};

// The key, loaded with its secret (which is wiped once the key is loaded).
// A key file is read as an input of at most 1 MiB; a private key file that
// others may read draws a warning on stderr.
host::RsaKey LoadKey(const KeyArguments &key);

// What the commands that sign, attach or write key files share: a dry run
// does every check (key, PIN, policy, image, output paths) and writes
// nothing; the expected fingerprint is the SHA-256 of the key's modulus
// (64 hex digits), without which the command refuses with exit status 1.
struct Safeguards {
  bool dryRun = false;
  std::optional<std::string> expectFingerprint;
};

// Signs each image to its output (as many outputs as images), with one key
// load (one token login). All or nothing: every signed buffer is written
// and flushed before any is put in place. `record` receives the signing
// record (JSON), beside the outputs.
struct SignArguments {
  KeyArguments key;
  std::vector<std::string> images, outputs;
  std::optional<std::string> container, record;
  SignOptions options;
  Safeguards safeguards;
  bool force = false;  // sign an empty image, or one that looks signed, anyway
  bool json = false;
};
int RunSign(const SignArguments &arguments, std::ostream &out);

// The first step of a sign made elsewhere: the prepared buffer (signature
// region zeroed), the block the key must sign, and optionally the bare
// digest. The key (public suffices) sizes the signature; without one it is
// `signatureBits` long.
struct DigestArguments {
  std::optional<KeyArguments> key;
  size_t signatureBits = 2048;
  std::string image, output, toBeSigned;
  std::optional<std::string> digestOutput, container;
  SignOptions options;
  bool dryRun = false;
  bool force = false;
  bool json = false;
};
int RunDigest(const DigestArguments &arguments, std::ostream &out);

// The second step: the signature put into the prepared buffer's region,
// written only when the module accepts it under `key` (1 otherwise).
struct AttachArguments {
  KeyArguments key;
  std::string prepared, signature, output;
  std::optional<std::string> record;
  Safeguards safeguards;
  bool force = false;  // replace a region that holds more than the placeholder
  bool json = false;
};
int RunAttach(const AttachArguments &arguments, std::ostream &out);

struct KeyfileArguments {
  KeyArguments key;
  std::string output;
  KeyFormat format = KeyFormat::kRaw;
  Safeguards safeguards;
  bool json = false;
};
int RunKeyfile(const KeyfileArguments &arguments, std::ostream &out);

// 1 when the layout is refused or the buffer does not look signed.
int RunInspect(const std::string &signedPath, bool json, std::ostream &out);

// Exactly one of `firmware` (an .fd or volume file) and `publicKey`.
struct VerifyArguments {
  std::optional<std::string> firmware;
  std::optional<KeyArguments> publicKey;
  std::string signedPath;
  std::optional<std::string> expectFingerprint;  // of the key, or of the firmware's key file
  bool json = false;
};
// 0 only when the module returns EFI_SUCCESS.
int RunVerify(const VerifyArguments &arguments, std::ostream &out);

int RunDemo(std::ostream &out);

// Checks a PE32 image for loading in place and prints its sections; 1 when
// a check fails.
int RunPeCheck(const std::string &image, std::ostream &out);

struct PeimFileArguments {
  std::string pe32, name, output;
  std::vector<std::string> dependencies;  // GUIDs, all required
  std::optional<std::string> offset;      // where the file will lie in its volume
  std::optional<std::string> userInterfaceName, versionString;
};
int RunPeimFile(const PeimFileArguments &arguments, std::ostream &out);
// The dependency expression file of an EDK2 binary INF.
int RunDepex(const std::vector<std::string> &ppis, const std::string &output, std::ostream &out);
int RunRawFile(const std::string &name, const std::string &data, const std::string &output,
               bool large, std::ostream &out);
int RunSampleImage(const std::string &output, std::ostream &out);

// A new RSA key for tests and bring-up, written as PEM with mode 0600. An
// existing file is kept unless `force`.
int RunGenerateKey(size_t bits, uint64_t exponent, const std::string &output, bool force,
                   std::ostream &out);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_COMMANDS_H_
