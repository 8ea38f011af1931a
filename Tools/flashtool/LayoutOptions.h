// SPDX-License-Identifier: BSD-2-Clause-Patent
// The layout options of sign and digest (--digest, --payload, --layout,
// --container), as the manual's "layout options" group describes them.
#ifndef TOOLS_FLASHTOOL_LAYOUTOPTIONS_H_
#define TOOLS_FLASHTOOL_LAYOUTOPTIONS_H_

#include <optional>
#include <string>

#include "Tools/flashtool/Command.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"

namespace flashtool {

struct LayoutArguments {
  std::string digest = "sha256", payload = "digestinfo", layout = "plain";
  std::optional<std::string> container;

  void Define(CommandLine &line) {
    line.Option("--digest", digest, "layout options");
    line.Option("--payload", payload, "layout options");
    line.Option("--layout", layout, "layout options");
    line.Option("--container", container, "layout options");
  }

  // The options checked (bad input for a value they do not take), the
  // container not yet read.
  SignOptions Options() const {
    SignOptions options;
    options.digest = OneOf(digest, "--digest", {"sha256", "sha1"}) == "sha1"
                         ? host::Digest::kSha1
                         : host::Digest::kSha256;
    options.payload = OneOf(payload, "--payload", {"digestinfo", "bare"}) == "bare"
                          ? host::Payload::kBare
                          : host::Payload::kDigestInfo;
    options.layout = OneOf(layout, "--layout", {"plain", "marked"}) == "marked" ? Layout::kMarked
                                                                                : Layout::kPlain;
    if (container && options.layout != Layout::kMarked) {
      throw ToolError("arguments", "--container needs --layout marked");
    }
    return options;
  }
};

// The warning a SHA-1 signature draws.
void WarnOfSha1(const SignOptions &options);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_LAYOUTOPTIONS_H_
