// SPDX-License-Identifier: BSD-2-Clause-Patent
// How a command reaches its key (the key options of the manual) and what it
// shows of it: the key loaded with its secret, the files the key options
// read, the key's location as it may be shown, and its report.
#ifndef TOOLS_FLASHTOOL_KEYARGUMENTS_H_
#define TOOLS_FLASHTOOL_KEYARGUMENTS_H_

#include <optional>
#include <string>
#include <vector>

#include "Host/RsaSigner.h"
#include "Tools/flashtool/Command.h"
#include "Tools/flashtool/FileIo.h"

namespace flashtool {

// --key and the options that say how to reach it, and
// --expect-fingerprint: the SHA-256 of the key's modulus (64 hex digits,
// colons and case free), without which the command refuses with exit
// status 1 and writes nothing.
struct KeyArguments {
  std::string location;
  std::optional<std::string> pinSource;
  std::string pkcs11Module;
  std::vector<std::string> providers;
  std::string propertyQuery;
  std::optional<std::string> expectFingerprint;

  // The key options on the command line; `expectation` adds
  // --expect-fingerprint.
  void Define(CommandLine &line, bool expectation = true);
  bool Given() const { return !location.empty(); }
};

// The key, loaded with its secret (which is wiped once the key is loaded).
// A key file is read as an input of at most 1 MiB; a private key file that
// others may read draws a warning on stderr. Every failure is a ToolError
// at stage "key" naming the key's location as it may be shown.
host::RsaKey LoadKey(const KeyArguments &key);

// The files the key options read (the key file and a PIN file) added to
// the plan.
void AddKeyInputs(FilePlan &plan, const KeyArguments &key);

// A key's location as a message or report may show it: a URI's query
// values and PIN redacted, however they are spelt.
std::string Shown(const std::string &location);

// Refuses, with exit status 1 and before anything is written, a key other
// than the expected one. `fingerprint` is the key's (for verify
// --firmware, the key file's).
void CheckExpectedKey(const KeyArguments &key, const std::optional<std::string> &fingerprint);

// The key as reports show it: location, bits, exponent, fingerprint.
Report KeyReport(const host::RsaKey &key, const std::string &location);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_KEYARGUMENTS_H_
