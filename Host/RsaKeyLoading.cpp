// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loading RSA keys: files in every form OpenSSL decodes, X.509
// certificates for their public key, and keys in PKCS#11 tokens through
// OpenSSL's PKCS#11 engine (the engine API is deprecated in OpenSSL 3 but
// is what Debian's libengine-pkcs11-openssl offers).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/decoder.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ui.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "Host/Pkcs11Probe.h"
#include "Host/Pkcs11Uri.h"
#include "Host/RsaKeyHandle.h"

namespace host {

namespace {

constexpr const char *kPkcs11Scheme = "pkcs11:";

bool IsEncryptedPem(const Bytes &bytes) {
  std::string text(bytes.begin(), bytes.end());
  return text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
         text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

// Decodes a private key, or failing that a public key, in any of the
// encodings OpenSSL's decoders know (PEM or DER; PKCS#8, encrypted PKCS#8,
// PKCS#1, SPKI), with the passphrase where one is given.
EVP_PKEY *ParseKey(const Bytes &bytes, const std::optional<std::string> &passphrase,
                   bool *isPrivate) {
  for (int selection : {EVP_PKEY_KEYPAIR, EVP_PKEY_PUBLIC_KEY}) {
    EVP_PKEY *key = nullptr;
    OSSL_DECODER_CTX *decoder =
        OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, "RSA", selection, nullptr, nullptr);
    if (decoder != nullptr && passphrase) {
      OSSL_DECODER_CTX_set_passphrase(
          decoder, reinterpret_cast<const unsigned char *>(passphrase->data()), passphrase->size());
    }
    const unsigned char *data = bytes.data();
    size_t length = bytes.size();
    bool ok = decoder != nullptr && OSSL_DECODER_from_data(decoder, &data, &length) == 1;
    OSSL_DECODER_CTX_free(decoder);
    ERR_clear_error();
    if (ok && key != nullptr) {
      *isPrivate = selection == EVP_PKEY_KEYPAIR;
      return key;
    }
    EVP_PKEY_free(key);
  }
  return nullptr;
}

// The public key of an X.509 certificate in PEM or DER form.
EVP_PKEY *ParseCertificateKey(const Bytes &bytes) {
  BIO *bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
  X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) {
    const unsigned char *data = bytes.data();
    certificate = d2i_X509(nullptr, &data, long(bytes.size()));
  }
  ERR_clear_error();
  if (certificate == nullptr) return nullptr;
  EVP_PKEY *key = X509_get_pubkey(certificate);
  X509_free(certificate);
  return key;
}

// A key file is small: anything larger than this is no key.
constexpr std::streamsize kKeyFileLimit = 1 << 20;

Bytes ReadKeyFile(const std::string &path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw std::runtime_error(
        path + ": cannot open the key file: " + (error ? error.message() : "not a regular file"));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open the key file: " + std::strerror(errno));
  Bytes bytes(kKeyFileLimit + 1);
  in.read(reinterpret_cast<char *>(bytes.data()), kKeyFileLimit + 1);
  if (in.gcount() > kKeyFileLimit) throw std::runtime_error(path + ": too large for a key file");
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

std::unique_ptr<RsaKey::Handle> LoadFromFile(const KeySource &source, bool *isPrivate) {
  const std::string &path = source.location;
  Bytes bytes = source.contents ? *source.contents : ReadKeyFile(path);
  auto handle = std::make_unique<RsaKey::Handle>();
  handle->key = ParseKey(bytes, source.secret, isPrivate);
  if (handle->key == nullptr) {
    handle->key = ParseCertificateKey(bytes);
    *isPrivate = false;
  }
  if (handle->key == nullptr && IsEncryptedPem(bytes)) {
    throw std::runtime_error(
        path + (source.secret ? ": the passphrase does not decrypt the key"
                              : ": the key is encrypted; give its passphrase with --pin-source"));
  }
  if (handle->key == nullptr) {
    throw std::runtime_error(path + ": not an RSA key or certificate in PEM or DER form");
  }
  if (EVP_PKEY_get_base_id(handle->key) != EVP_PKEY_RSA)
    throw std::runtime_error(path + ": not an RSA key");
  return handle;
}

[[noreturn]] void FailUri(const Pkcs11Uri &uri, const std::string &what) {
  FailWithOpenSslReason(uri.Shown() + ": " + what);
}

// A UI that never asks: the engine asks for a PIN it was not given by
// prompting on the terminal (or reading standard input), which would stall
// a signing pipeline. With this it fails instead.
UI_METHOD *NoPrompts() {
  static UI_METHOD *method = [] {
    UI_METHOD *m = UI_create_method("flashtool: no prompts");
    UI_method_set_reader(m, [](UI *, UI_STRING *) { return 0; });
    return m;
  }();
  return method;
}

// The PKCS#11 engine for a module, started once and kept to the end of the
// process, as OpenSSL keeps the engines it loads: the engine frees its
// module's state only when unloaded, and every key loaded through it stays
// usable for as long as the process runs.
ENGINE *Pkcs11Engine(const Pkcs11Uri &uri, const std::string &module) {
  static std::map<std::string, ENGINE *> engines;
  auto known = engines.find(module);
  if (known != engines.end()) return known->second;
  ENGINE *engine = ENGINE_by_id("pkcs11");
  if (engine == nullptr)
    FailUri(uri, "OpenSSL's PKCS#11 engine is not installed (Debian: libengine-pkcs11-openssl)");
  // Errors come back to us, not on the terminal.
  ENGINE_ctrl_cmd_string(engine, "QUIET", nullptr, 1);
  ERR_clear_error();
  bool ok = ENGINE_ctrl_cmd_string(engine, "MODULE_PATH", module.c_str(), 0) == 1 &&
            ENGINE_init(engine) == 1;
  if (!ok) {
    ENGINE_free(engine);
    FailUri(uri, "cannot start the PKCS#11 engine with module " + module);
  }
  return engines[module] = engine;
}

std::unique_ptr<RsaKey::Handle> LoadFromToken(const KeySource &source, bool *isPrivate) {
  // A PIN in the URI would stand on the command line and in the shell's
  // history: the parse refuses it, as a secret shown in the clear.
  const Pkcs11Uri uri = Pkcs11Uri::Parse(source.location);
  if (uri.Query("module-name")) {
    throw std::runtime_error(uri.Shown() +
                             ": module-name is not supported; name the module's file with "
                             "module-path or --pkcs11-module");
  }
  const std::string type = uri.Path("type").value_or("");
  if (type == "secret-key" || type == "data") {
    throw std::runtime_error(uri.Shown() + ": type=" + type + " is no RSA key");
  }
  *isPrivate = type != "public" && type != "cert";
  if (type == "private" && !source.secret) {
    throw std::runtime_error(
        uri.Shown() +
        ": a private key in a token needs the token's PIN: give it with --pin-source");
  }
  const std::string module = !source.pkcs11Module.empty() ? source.pkcs11Module
                             : uri.Query("module-path")   ? *uri.Query("module-path")
                                                          : kDefaultPkcs11Module;
  // Each cause its own message, before the engine, which tells none apart.
  ProbePkcs11Key(uri, module, source.secret);
  auto handle = std::make_unique<RsaKey::Handle>();
  handle->inToken = true;
  ENGINE *engine = Pkcs11Engine(uri, module);
  if (source.secret && ENGINE_ctrl_cmd_string(engine, "PIN", source.secret->c_str(), 0) != 1) {
    FailUri(uri, "the PKCS#11 engine does not take the PIN");
  }
  const std::string &locator = uri.Locator();
  if (*isPrivate && source.secret) {
    handle->key = ENGINE_load_private_key(engine, locator.c_str(), NoPrompts(), nullptr);
  }
  if (handle->key == nullptr && (type.empty() || !*isPrivate)) {
    ERR_clear_error();
    handle->key = ENGINE_load_public_key(engine, locator.c_str(), NoPrompts(), nullptr);
    *isPrivate = false;
  }
  if (handle->key == nullptr) FailUri(uri, "the PKCS#11 engine cannot load the key");
  if (EVP_PKEY_get_base_id(handle->key) != EVP_PKEY_RSA)
    throw std::runtime_error(uri.Shown() + ": not an RSA key");
  return handle;
}

}  // namespace

RsaKey RsaKey::Load(const KeySource &source) {
  bool isPrivate = false;
  std::unique_ptr<Handle> handle = source.location.rfind(kPkcs11Scheme, 0) == 0
                                       ? LoadFromToken(source, &isPrivate)
                                       : LoadFromFile(source, &isPrivate);
  return RsaKey(std::move(handle), isPrivate);
}

bool RsaKey::InToken() const { return handle_->inToken; }

}  // namespace host
