// SPDX-License-Identifier: BSD-2-Clause-Patent
// The signing record (--record on sign and attach): one JSON object that
// says what was signed with which key, written beside the outputs and
// only with them.
#ifndef TOOLS_FLASHTOOL_SIGNINGRECORD_H_
#define TOOLS_FLASHTOOL_SIGNINGRECORD_H_

#include <optional>
#include <string>
#include <vector>

#include "Host/RsaSigner.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"

namespace flashtool {

// One signed output of a command, as the record gives it.
struct Signed {
  std::string input, inputSha256, output, outputSha256;
  LayoutReport layout;
  std::optional<ExcludedVolume> excluded;
  host::Digest digest = host::Digest::kSha256;
};

// The record: the tool and its version, the time (UTC), the key, and each
// signed output.
Bytes SigningRecord(const host::RsaKey &key, const std::string &location,
                    const std::vector<Signed> &outputs);

// The SHA-256 of bytes, as 64 lowercase hex digits.
std::string Sha256Hex(const uint8_t *data, size_t size);
inline std::string Sha256Hex(const Bytes &data) { return Sha256Hex(data.data(), data.size()); }

// The SHA-256 of an output as written (before it is put in place).
std::string WrittenSha256(const AtomicFile &file);

const char *DigestName(host::Digest digest);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_SIGNINGRECORD_H_
