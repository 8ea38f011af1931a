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
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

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

Bytes ReadKeyFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open the key file");
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::unique_ptr<RsaKey::Handle> LoadFromFile(const KeySource &source, bool *isPrivate) {
  const std::string &path = source.location;
  Bytes bytes = ReadKeyFile(path);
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

// The value of a URI attribute ("name=value" between ';' in the path or
// '&' in the query), or empty.
std::string UriAttribute(const std::string &uri, const std::string &name) {
  size_t at = 0;
  while (at < uri.size()) {
    size_t end = uri.find_first_of(";?&", at);
    std::string part = uri.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

bool HasUriAttribute(const std::string &uri, const std::string &name) {
  const std::string body = uri.substr(std::string(kPkcs11Scheme).size());
  return (";" + body).find(";" + name + "=") != std::string::npos ||
         body.find("?" + name + "=") != std::string::npos ||
         body.find("&" + name + "=") != std::string::npos;
}

[[noreturn]] void FailUri(const std::string &uri, const std::string &what) {
  FailWithOpenSslReason(uri + ": " + what);
}

// The PKCS#11 engine for a module, started once and kept to the end of the
// process, as OpenSSL keeps the engines it loads: the engine frees its
// module's state only when unloaded, and every key loaded through it stays
// usable for as long as the process runs.
ENGINE *Pkcs11Engine(const std::string &uri, const std::string &module) {
  static std::map<std::string, ENGINE *> engines;
  auto known = engines.find(module);
  if (known != engines.end()) return known->second;
  ENGINE *engine = ENGINE_by_id("pkcs11");
  if (engine == nullptr)
    FailUri(uri, "OpenSSL's PKCS#11 engine is not installed (Debian: libengine-pkcs11-openssl)");
  // Errors come back to us, not on the terminal.
  ENGINE_ctrl_cmd_string(engine, "QUIET", nullptr, 1);
  ERR_clear_error();
  bool ok =
      (module.empty() || ENGINE_ctrl_cmd_string(engine, "MODULE_PATH", module.c_str(), 0) == 1) &&
      ENGINE_init(engine) == 1;
  if (!ok) {
    ENGINE_free(engine);
    FailUri(uri,
            "cannot start the PKCS#11 engine" + (module.empty() ? "" : " with module " + module));
  }
  return engines[module] = engine;
}

ENGINE *StartEngine(const KeySource &source) {
  const std::string &uri = source.location;
  std::string module =
      source.pkcs11Module.empty() ? UriAttribute(uri, "module-path") : source.pkcs11Module;
  ENGINE *engine = Pkcs11Engine(uri, module);
  if (source.secret && ENGINE_ctrl_cmd_string(engine, "PIN", source.secret->c_str(), 0) != 1) {
    FailUri(uri, "the PKCS#11 engine does not take the PIN");
  }
  return engine;
}

std::unique_ptr<RsaKey::Handle> LoadFromToken(const KeySource &source, bool *isPrivate) {
  const std::string &uri = source.location;
  // A PIN in the URI would stand on the command line and in the shell's
  // history: refused, as a secret shown in the clear.
  if (HasUriAttribute(uri, "pin-value")) {
    throw std::runtime_error(
        uri.substr(0, uri.find("pin-value")) +
        "...: the URI carries a PIN (pin-value); give it with --pin-source instead");
  }
  const std::string type = UriAttribute(uri, "type");
  *isPrivate = type != "public" && type != "cert";
  if (type == "private" && !source.secret) {
    throw std::runtime_error(
        uri + ": a private key in a token needs the token's PIN: give it with --pin-source");
  }
  auto handle = std::make_unique<RsaKey::Handle>();
  handle->inToken = true;
  ENGINE *engine = StartEngine(source);
  if (*isPrivate && source.secret) {
    handle->key = ENGINE_load_private_key(engine, uri.c_str(), nullptr, nullptr);
  }
  if (handle->key == nullptr && (type.empty() || !*isPrivate)) {
    ERR_clear_error();
    handle->key = ENGINE_load_public_key(engine, uri.c_str(), nullptr, nullptr);
    *isPrivate = false;
  }
  if (handle->key == nullptr) {
    FailUri(uri,
            source.secret
                ? "no such key in the token, or the PIN is wrong"
                : "no such public key in the token (a private key needs the PIN: --pin-source)");
  }
  if (EVP_PKEY_get_base_id(handle->key) != EVP_PKEY_RSA)
    throw std::runtime_error(uri + ": not an RSA key");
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
