// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/RsaSigner.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "Host/RsaKeyHandle.h"

namespace host {

// Takes the oldest entry of this thread's OpenSSL error queue, usually the root cause, and drops
// the rest so that a later failure cannot report a stale reason. With an empty queue the message
// is `what` alone.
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

// The null `value` makes OpenSSL allocate the number, so it is freed here. The result has the
// minimal length, so a parameter of zero gives an empty vector; PublicExponent relies on that.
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

// An operation's context on the key, from the key's own provider unless
// the caller's property query says otherwise: OpenSSL 3.0 would otherwise
// take the first RSA implementation it finds, the default provider's,
// which cannot use a private key that lives in a TPM or a token.
Ctx ContextOf(const RsaKey::Handle &handle) {
  std::string query = handle.propertyQuery;
  if (query.empty() && handle.inToken) {
    if (const OSSL_PROVIDER *provider = EVP_PKEY_get0_provider(handle.key)) {
      // The leading "?" makes the provider a preference, not a requirement: for a provider named
      // "tpm2" the query is "?provider=tpm2", and another implementation can still be fetched
      // where that one offers none.
      query = std::string("?provider=") + OSSL_PROVIDER_get0_name(provider);
    }
  }
  return Ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, handle.key, query.empty() ? nullptr : query.c_str()));
}

// With RSA_PKCS1_PADDING, a non-null `md` makes OpenSSL wrap `input` in that digest's DigestInfo
// before padding, while a null one pads the bytes as they are. With RSA_NO_PADDING the input must
// already fill the modulus.
Bytes Sign(const RsaKey::Handle &handle, int padding, const EVP_MD *md, const Bytes &input) {
  Ctx ctx = ContextOf(handle);
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
      (md != nullptr && EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)) {
    Fail("cannot set up RSA signing");
  }
  // The first call, with no output buffer, only asks for the largest signature size. The second
  // reads `length` as the buffer's capacity and sets it to the bytes written, hence the resize.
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
  // The null cipher and passphrase arguments leave a private key's PEM unencrypted, without any
  // prompt.
  int ok = privatePart ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
  if (ok != 1) {
    // Fail throws and the BIO is a raw pointer, so it must be freed first.
    BIO_free(bio);
    Fail("cannot write the key");
  }
  char *data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so the text is copied before the BIO is freed.
  std::string pem(data, size_t(length));
  BIO_free(bio);
  return pem;
}

}  // namespace

Bytes OpenSslDigest(Digest digest, const uint8_t *data, size_t length) {
  // 32 bytes for SHA-256, 20 for SHA-1: EVP_Digest takes no capacity, so the buffer must already
  // be big enough.
  Bytes out(size_t(EVP_MD_get_size(Md(digest))));
  unsigned int written = 0;
  if (EVP_Digest(data, length, out.data(), &written, Md(digest), nullptr) != 1)
    Fail("digest failed");
  return out;
}

DigestStream::DigestStream(Digest digest) : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr ||
      EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(context_), Md(digest), nullptr) != 1) {
    // A constructor that throws never reaches its destructor, so the context is released here;
    // freeing a null one does nothing.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(context_));
    Fail("digest failed");
  }
}

DigestStream::~DigestStream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(context_)); }

void DigestStream::Update(const uint8_t *data, size_t length) {
  // An empty piece is skipped, so `data` may be null when `length` is 0.
  if (length > 0 && EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(context_), data, length) != 1) {
    Fail("digest failed");
  }
}

// Ends the stream: the context is not initialized again, so call this once and feed nothing
// afterwards.
Bytes DigestStream::Final() {
  auto *context = static_cast<EVP_MD_CTX *>(context_);
  Bytes out(size_t(EVP_MD_CTX_get_size(context)));
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(context, out.data(), &written) != 1) Fail("digest failed");
  return out;
}

RsaKey::RsaKey(std::unique_ptr<Handle> handle, bool isPrivate)
    : handle_(std::move(handle)), private_(isPrivate) {}
// The moves and the destructor are defaulted here, where Handle is a complete type, because the
// header only declares it and unique_ptr needs the full type to delete it. A moved-from key has a
// null `handle_` and may only be assigned to or destroyed.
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
  // OpenSSL made its own copy of the exponent (set1), so `e` can go before the key is generated,
  // and goes on failure too.
  BN_free(e);
  auto handle = std::make_unique<Handle>();
  if (!ok || EVP_PKEY_generate(ctx.get(), &handle->key) != 1) Fail("RSA key generation failed");
  return RsaKey(std::move(handle), true);
}

RsaKey RsaKey::FromPublic(const Bytes &n, const Bytes &e) {
  BIGNUM *bn = BN_bin2bn(n.data(), int(n.size()), nullptr);
  BIGNUM *be = BN_bin2bn(e.data(), int(e.size()), nullptr);
  OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  if (build != nullptr && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn) == 1 &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, be) == 1) {
    // The builder only refers to the pushed numbers until this call copies them, so `bn` and `be`
    // must live at least until here.
    params = OSSL_PARAM_BLD_to_param(build);
  }
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  auto handle = std::make_unique<Handle>();
  bool ok = params != nullptr && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
            EVP_PKEY_fromdata(ctx.get(), &handle->key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  // Everything is released before `ok` is tested, because Fail throws. These free functions accept
  // null, which covers a build that stopped halfway.
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(bn);
  BN_free(be);
  if (!ok) Fail("cannot make a public key of the modulus and exponent");
  return RsaKey(std::move(handle), false);
}

RsaKey RsaKey::FromPrimes(const Bytes &p, const Bytes &q, unsigned long e) {
  BN_CTX *bn = BN_CTX_new();
  BN_CTX_start(bn);
  BIGNUM *bp = BN_bin2bn(p.data(), int(p.size()), BN_CTX_get(bn));
  BIGNUM *bq = BN_bin2bn(q.data(), int(q.size()), BN_CTX_get(bn));
  // Worked through for p = 11, q = 7, e = 7: n = 77, p1 = 10, q1 = 6, gcd = 2, lambda = 60 / 2 =
  // 30, d = 13 (7 * 13 = 91 = 3 * 30 + 1), dp = 3, dq = 1, and qinv = 8 (7 * 8 = 56 = 5 * 11 + 1).
  BIGNUM *be = BN_CTX_get(bn), *n = BN_CTX_get(bn), *p1 = BN_CTX_get(bn), *q1 = BN_CTX_get(bn);
  BIGNUM *lambda = BN_CTX_get(bn), *gcd = BN_CTX_get(bn), *d = BN_CTX_get(bn);
  // Once BN_CTX_get fails, its later calls fail too, so testing the last number, `qinv`, covers
  // those before it. The inverses also reject input: `d` does not exist if e shares a factor with
  // lambda, nor `qinv` if p equals q.
  BIGNUM *dp = BN_CTX_get(bn), *dq = BN_CTX_get(bn), *qinv = BN_CTX_get(bn);
  // d = e^-1 mod lcm(p - 1, q - 1); the CRT values from it.
  bool ok = qinv != nullptr && BN_set_word(be, e) && BN_mul(n, bp, bq, bn) &&
            BN_sub(p1, bp, BN_value_one()) && BN_sub(q1, bq, BN_value_one()) &&
            BN_gcd(gcd, p1, q1, bn) && BN_mul(lambda, p1, q1, bn) &&
            BN_div(lambda, nullptr, lambda, gcd, bn) && BN_mod_inverse(d, be, lambda, bn) &&
            BN_mod(dp, d, p1, bn) && BN_mod(dq, d, q1, bn) && BN_mod_inverse(qinv, bq, bp, bn);
  OSSL_PARAM_BLD *build = ok ? OSSL_PARAM_BLD_new() : nullptr;
  OSSL_PARAM *params = nullptr;
  if (build != nullptr && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, be) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_D, d) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_FACTOR1, bp) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_FACTOR2, bq) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv)) {
    params = OSSL_PARAM_BLD_to_param(build);
  }
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  auto handle = std::make_unique<Handle>();
  // Overwriting `ok` loses no earlier failure: failed arithmetic leaves `build` null, and so
  // `params` null as well.
  ok = params != nullptr && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
       EVP_PKEY_fromdata(ctx.get(), &handle->key, EVP_PKEY_KEYPAIR, params) == 1;
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  // The numbers taken from `bn` belong to it and are released with it, so none has a BN_free of
  // its own.
  BN_CTX_end(bn);
  BN_CTX_free(bn);
  if (!ok) Fail("cannot make a private key of the primes");
  return RsaKey(std::move(handle), true);
}

Bytes RsaKey::Modulus() const { return BigNumberParameter(handle_->key, OSSL_PKEY_PARAM_RSA_N); }
Bytes RsaKey::PublicExponent() const {
  Bytes e = BigNumberParameter(handle_->key, OSSL_PKEY_PARAM_RSA_E);
  // A TPM 2.0 stores its default exponent, 65537, as 0, and the tpm2
  // provider passes that on: no RSA key has the exponent 0.
  if (e.empty()) return {0x01, 0x00, 0x01};
  return e;
}

// `kind` matters only for kDigestInfo; a bare payload is padded without naming its algorithm.
Bytes RsaKey::SignDigest(Digest kind, const Bytes &digest, Payload payload) const {
  if (!private_) throw std::runtime_error("signing needs a private key");
  return Sign(*handle_, RSA_PKCS1_PADDING, payload == Payload::kDigestInfo ? Md(kind) : nullptr,
              digest);
}

// Works with a public key too. It expects the DigestInfo form, so a signature made with
// Payload::kBare gives false. Only a failed setup throws; a mismatch and an error during
// verification both return false.
bool RsaKey::VerifyDigest(Digest kind, const Bytes &digest, const Bytes &signature) const {
  Ctx ctx = ContextOf(*handle_);
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), Md(kind)) != 1) {
    Fail("cannot set up RSA verification");
  }
  bool verified = EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(),
                                  digest.size()) == 1;
  // A rejected signature can leave entries in the error queue, which the next failure would
  // otherwise report as its own cause.
  ERR_clear_error();
  return verified;
}

// Without padding, the block must keep its leading zeros to fill the modulus length, and its value
// must be below n; OpenSSL refuses it otherwise, and this throws.
Bytes RsaKey::RawPrivate(const Bytes &block) const {
  if (!private_) throw std::runtime_error("the private operation needs a private key");
  return Sign(*handle_, RSA_NO_PADDING, nullptr, block);
}

std::string RsaKey::PrivatePem() const { return ToPem(handle_->key, true); }
std::string RsaKey::PublicPem() const { return ToPem(handle_->key, false); }

}  // namespace host
