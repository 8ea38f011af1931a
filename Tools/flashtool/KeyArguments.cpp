// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/KeyArguments.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "Host/Pkcs11Uri.h"
#include "Host/RsaKeyStore.h"
#include "Tools/flashtool/KeyPolicy.h"

namespace flashtool {
namespace {

bool IsPkcs11Uri(const std::string &location) {
  return location.size() >= 7 &&
         std::equal(location.begin(), location.begin() + 7,
                    "pkcs11:", [](char a, char b) { return std::tolower(a) == b; });
}

// A file named by the location: the location itself, or a file: URI's path.
std::string FilePath(const std::string &location) {
  if (location.rfind("file://", 0) == 0) return location.substr(7);
  if (location.rfind("file:", 0) == 0) return location.substr(5);
  return location;
}

bool IsFile(const std::string &location) { return !host::IsStoreUri(location); }

// The file a pkcs11: URI's pin-source attribute names ("file:PATH" or a
// path); commands ("|...") are never run.
std::string UriPinFile(const host::Pkcs11Uri &uri, const std::string &source) {
  if (source.rfind("file:", 0) == 0) return source.substr(5);
  if (!source.empty() && source[0] == '/') return source;
  throw ToolError("key", uri.Shown() +
                             ": pin-source names a file (file:PATH or an absolute path); "
                             "flashtool runs no command for a PIN");
}

// The PIN source of a key: --pin-source, else a pkcs11: URI's pin-source.
std::optional<std::string> PinSource(const KeyArguments &key) {
  if (key.pinSource || !IsPkcs11Uri(key.location)) return key.pinSource;
  host::Pkcs11Uri uri = host::Pkcs11Uri::Parse(key.location);
  if (auto source = uri.Query("pin-source")) return "file:" + UriPinFile(uri, *source);
  return std::nullopt;
}

void WarnIfReadableByOthers(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    std::cerr << "flashtool: warning: " << path
              << " holds a private key and others may read it (mode " << mode
              << "); keep it 0600 or in a token\n";
  }
}

}  // namespace

void KeyArguments::Define(CommandLine &line, bool expectation) {
  line.Option("--key", location, "key options");
  line.Option("--pin-source", pinSource, "key options");
  line.Option("--pkcs11-module", pkcs11Module, "key options");
  line.Option("--provider", providers, "key options");
  line.Option("--propquery", propertyQuery, "key options");
  if (expectation) line.Option("--expect-fingerprint", expectFingerprint, "key options");
}

std::string Shown(const std::string &location) {
  return IsFile(location) ? location : host::RedactPkcs11Uri(location);
}

host::RsaKey LoadKey(const KeyArguments &key) {
  host::KeySource source;
  source.location = IsFile(key.location) ? FilePath(key.location) : key.location;
  source.pkcs11Module = key.pkcs11Module;
  source.providers = key.providers;
  source.propertyQuery = key.propertyQuery;
  // The PIN and the key file's bytes are wiped however the load ends.
  struct Wipe {
    host::KeySource &source;
    ~Wipe() {
      if (source.secret) WipeSecret(*source.secret);
      if (source.contents) OPENSSL_cleanse(source.contents->data(), source.contents->size());
    }
  } wipe{source};
  return InStage("key", Shown(key.location), [&] {
    std::optional<std::string> pinSource = PinSource(key);
    if (IsFile(key.location)) source.contents = ReadFile(source.location, InputKind::kKey);
    if (pinSource) source.secret = ReadSecret(*pinSource);
    host::RsaKey loaded = host::RsaKey::Load(source);
    if (loaded.IsPrivate() && IsFile(key.location)) WarnIfReadableByOthers(source.location);
    return loaded;
  });
}

void AddKeyInputs(FilePlan &plan, const KeyArguments &key) {
  if (IsFile(key.location)) plan.Read(FilePath(key.location));
  std::optional<std::string> source =
      InStage("key", Shown(key.location), [&] { return PinSource(key); });
  if (source && source->rfind("file:", 0) == 0) plan.Read(source->substr(5));
}

void CheckExpectedKey(const KeyArguments &key, const std::optional<std::string> &fingerprint) {
  if (!key.expectFingerprint) return;
  const std::string wanted = NormalizedFingerprint(*key.expectFingerprint);
  if (wanted.empty()) {
    throw ToolError("arguments", "--expect-fingerprint: 64 hex digits, the SHA-256 of the modulus");
  }
  if (fingerprint != wanted) {
    throw ToolError("key",
                    Shown(key.location) + ": the key's modulus SHA-256 is " +
                        fingerprint.value_or("(no key file)") + ", not the expected " + wanted +
                        "; nothing was written",
                    kExitNotVerified);
  }
}

Report KeyReport(const host::RsaKey &key, const std::string &location) {
  return Report()
      .Add("location", "from", Shown(location))
      .Add("bits", "bits", uint64_t(ModulusBits(key)))
      .Add("exponent", "exponent", uint64_t(PublicExponent(key)))
      .Add("fingerprint", "modulus SHA-256", ModulusFingerprint(key));
}

}  // namespace flashtool
