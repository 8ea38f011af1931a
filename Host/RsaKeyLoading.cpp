// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loading RSA keys: files in every form OpenSSL's decoders know (those of
// the loaded providers too: a TPM's TSS2 PEM key file through tpm2), X.509
// certificates for their public key, and keys behind OSSL_STORE URIs
// (Host/RsaKeyStore.h).
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Host/RsaKeyHandle.h"
#include "Host/RsaKeyStore.h"

namespace host {

namespace {

bool Holds(const Bytes &bytes, const char *text) {
  return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

bool IsEncryptedPem(const Bytes &bytes) {
  return Holds(bytes, "-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
         Holds(bytes, "Proc-Type: 4,ENCRYPTED");
}

// Decodes a private key, or failing that a public key, in any of the
// encodings the loaded providers' decoders know (PEM or DER; PKCS#8,
// encrypted PKCS#8, PKCS#1, SPKI; TSS2), with the passphrase where one is
// given.
EVP_PKEY *ParseKey(const Bytes &bytes, const KeySource &source, bool *isPrivate) {
  const char *query = source.propertyQuery.empty() ? nullptr : source.propertyQuery.c_str();
  for (int selection : {EVP_PKEY_KEYPAIR, EVP_PKEY_PUBLIC_KEY}) {
    EVP_PKEY *key = nullptr;
    OSSL_DECODER_CTX *decoder =
        OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, "RSA", selection, nullptr, query);
    if (decoder != nullptr && source.secret) {
      OSSL_DECODER_CTX_set_passphrase(
          decoder, reinterpret_cast<const unsigned char *>(source.secret->data()),
          source.secret->size());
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
  // A TPM's key file: its decoder is the tpm2 provider's.
  if (Holds(bytes, "-----BEGIN TSS2 PRIVATE KEY-----")) LoadProvider("tpm2", path);
  auto handle = std::make_unique<RsaKey::Handle>();
  handle->propertyQuery = source.propertyQuery;
  handle->key = ParseKey(bytes, source, isPrivate);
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
  if (!EVP_PKEY_is_a(handle->key, "RSA")) throw std::runtime_error(path + ": not an RSA key");
  handle->inToken = Holds(bytes, "-----BEGIN TSS2 PRIVATE KEY-----");
  return handle;
}

}  // namespace

RsaKey RsaKey::Load(const KeySource &source) {
  for (const std::string &provider : source.providers) LoadProvider(provider, "--provider");
  bool isPrivate = false;
  std::unique_ptr<Handle> handle = IsStoreUri(source.location) ? LoadFromStore(source, &isPrivate)
                                                               : LoadFromFile(source, &isPrivate);
  return RsaKey(std::move(handle), isPrivate);
}

bool RsaKey::InToken() const { return handle_->inToken; }

}  // namespace host
