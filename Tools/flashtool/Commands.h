// flashtool's commands. Each prints to `out` and returns the exit status;
// problems with files or arguments are thrown as std::runtime_error with a
// one-line message that names the file.
#ifndef TOOLS_FLASHTOOL_COMMANDS_H_
#define TOOLS_FLASHTOOL_COMMANDS_H_

#include <optional>
#include <ostream>
#include <string>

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

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_COMMANDS_H_
