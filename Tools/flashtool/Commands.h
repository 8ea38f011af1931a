// flashtool's commands. Each prints to `out` and returns the exit status;
// problems with files or arguments are thrown as std::runtime_error with a
// one-line message that names the file.
#ifndef TOOLS_FLASHTOOL_COMMANDS_H_
#define TOOLS_FLASHTOOL_COMMANDS_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Tools/flashtool/ImageSigner.h"

namespace flashtool {

Bytes ReadFile(const std::string &path);
void WriteFile(const std::string &path, const Bytes &bytes);

struct SignArguments {
  std::string key, image, output;
  std::optional<std::string> container;
  SignOptions options;
};
int RunSign(const SignArguments &arguments, std::ostream &out);

int RunKeyfile(const std::string &key, const std::string &output, KeyFormat format, std::ostream &out);

int RunInspect(const std::string &signedPath, std::ostream &out);

// Exactly one of `firmware` (an .fd or volume file) and `publicKey`.
struct VerifyArguments {
  std::optional<std::string> firmware, publicKey;
  std::string signedPath;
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
  size_t offset = 0;                      // where the file will lie in its volume
};
int RunPeimFile(const PeimFileArguments &arguments, std::ostream &out);
int RunRawFile(const std::string &name, const std::string &data, const std::string &output, bool large,
               std::ostream &out);

// A new RSA key for tests and bring-up, written as PEM.
int RunGenerateKey(int bits, unsigned long exponent, const std::string &output, std::ostream &out);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_COMMANDS_H_
