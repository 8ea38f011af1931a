// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/RsaSigner.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "Host/RsaKeyHandle.h"

namespace host {

[[noreturn]] void FailWithOpenSslReason(const std::string &what) {
  unsigned long code = ERR_get_error();
  std::string reason = what;
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    reason += " (" + std::string(text) + ")";
  }
  ERR_clear_error();
  throw std::runtime_error(reason);
}

namespace {

[[noreturn]] void Fail(const std::string &what) { FailWithOpenSslReason(what); }

struct CtxDeleter {
  void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;

Bytes BigNumberParameter(EVP_PKEY *key, const char *name) {
  BIGNUM *value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1)
    Fail("cannot read the key's " + std::string(name));
  Bytes out(size_t(BN_num_bytes(value)));
  BN_bn2bin(value, out.data());
  BN_free(value);
  return out;
}

const EVP_MD *Md(Digest d) { return d == Digest::kSha256 ? EVP_sha256() : EVP_sha1(); }

Bytes Sign(EVP_PKEY *key, int padding, const EVP_MD *md, const Bytes &input) {
  Ctx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
      (md != nullptr && EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)) {
    Fail("cannot set up RSA signing");
  }
  size_t length = 0;
  if (EVP_PKEY_sign(ctx.get(), nullptr, &length, input.data(), input.size()) != 1)
    Fail("RSA signing failed");
  Bytes out(length);
  if (EVP_PKEY_sign(ctx.get(), out.data(), &length, input.data(), input.size()) != 1)
    Fail("RSA signing failed");
  out.resize(length);
  return out;
}

std::string ToPem(EVP_PKEY *key, bool privatePart) {
  BIO *bio = BIO_new(BIO_s_mem());
  int ok = privatePart ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
  if (ok != 1) {
    BIO_free(bio);
    Fail("cannot write the key");
  }
  char *data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, size_t(length));
  BIO_free(bio);
  return pem;
}

}  // namespace

Bytes OpenSslDigest(Digest digest, const uint8_t *data, size_t length) {
  Bytes out(size_t(EVP_MD_get_size(Md(digest))));
  unsigned int written = 0;
  if (EVP_Digest(data, length, out.data(), &written, Md(digest), nullptr) != 1)
    Fail("digest failed");
  return out;
}

RsaKey::RsaKey(std::unique_ptr<Handle> handle, bool isPrivate)
    : handle_(std::move(handle)), private_(isPrivate) {}
RsaKey::RsaKey(RsaKey &&) noexcept = default;
RsaKey &RsaKey::operator=(RsaKey &&) noexcept = default;
RsaKey::~RsaKey() = default;

RsaKey RsaKey::Generate(int bits, unsigned long publicExponent) {
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  BIGNUM *e = BN_new();
  BN_set_word(e, publicExponent);
  bool ok = ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) == 1 &&
            EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e) == 1;
  BN_free(e);
  auto handle = std::make_unique<Handle>();
  if (!ok || EVP_PKEY_generate(ctx.get(), &handle->key) != 1) Fail("RSA key generation failed");
  return RsaKey(std::move(handle), true);
}

Bytes RsaKey::Modulus() const { return BigNumberParameter(handle_->key, OSSL_PKEY_PARAM_RSA_N); }
Bytes RsaKey::PublicExponent() const {
  return BigNumberParameter(handle_->key, OSSL_PKEY_PARAM_RSA_E);
}

Bytes RsaKey::SignDigest(Digest kind, const Bytes &digest, Payload payload) const {
  if (!private_) throw std::runtime_error("signing needs a private key");
  return Sign(handle_->key, RSA_PKCS1_PADDING, payload == Payload::kDigestInfo ? Md(kind) : nullptr,
              digest);
}

Bytes RsaKey::RawPrivate(const Bytes &block) const {
  if (!private_) throw std::runtime_error("the private operation needs a private key");
  return Sign(handle_->key, RSA_NO_PADDING, nullptr, block);
}

std::string RsaKey::PrivatePem() const { return ToPem(handle_->key, true); }
std::string RsaKey::PublicPem() const { return ToPem(handle_->key, false); }

}  // namespace host
