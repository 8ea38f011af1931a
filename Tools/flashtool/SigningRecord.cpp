// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/SigningRecord.h"

#include <ctime>

#include "Tools/flashtool/ImageChecks.h"
#include "Tools/flashtool/KeyArguments.h"
#include "Tools/flashtool/KeyPolicy.h"

#ifndef FLASHTOOL_VERSION
#define FLASHTOOL_VERSION "unversioned"
#endif

namespace flashtool {
namespace {

std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

const char *DigestName(host::Digest digest) {
  return digest == host::Digest::kSha256 ? "sha256" : "sha1";
}

std::string Sha256Hex(const uint8_t *data, size_t size) {
  return Hex(host::OpenSslDigest(host::Digest::kSha256, data, size));
}

std::string WrittenSha256(const AtomicFile &file) {
  if (file.ToStandardOutput()) return Sha256Hex(file.Buffered());
  MappedFile written(file.TemporaryPath(), InputKind::kImage);
  return Sha256Hex(written.data(), written.size());
}

Bytes SigningRecord(const host::RsaKey &key, const std::string &location,
                    const std::vector<Signed> &outputs) {
  std::vector<Report> images;
  for (const Signed &s : outputs) {
    Report image;
    image.Add("input", "input",
              Report().Add("file", "file", s.input).Add("sha256", "SHA-256", s.inputSha256));
    image.Add("output", "output",
              Report().Add("file", "file", s.output).Add("sha256", "SHA-256", s.outputSha256));
    image.Add("layout", "layout", s.layout.marked ? "marked" : "plain");
    image.Add("digest_algorithm", "digest", DigestName(s.digest));
    AddExcludedVolume(image, s.excluded);
    images.push_back(image);
  }
  Report record;
  record.Add("tool", "tool", "flashtool")
      .Add("version", "version", FLASHTOOL_VERSION)
      .Add("time", "time", UtcNow())
      .Add("key", "key", KeyReport(key, location))
      .Add("images", "images", images);
  std::string text = record.JsonObject() + "\n";
  return Bytes(text.begin(), text.end());
}

}  // namespace flashtool
