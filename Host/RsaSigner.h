// SPDX-License-Identifier: BSD-2-Clause-Patent
// RSA private-key work for the tests and the tools, on OpenSSL 3's
// libcrypto: key generation and loading (PEM or DER files, encrypted PEM,
// X.509 certificates, and any key a loaded provider reaches through an
// OSSL_STORE URI: PKCS#11 tokens through pkcs11-provider, TPM 2.0 keys
// through tpm2-openssl), PKCS#1 v1.5 signing of a digest in the DigestInfo
// or bare form, and the raw private operation for crafted blocks. Nothing
// here reaches the module.
#ifndef HOST_RSASIGNER_H_
#define HOST_RSASIGNER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

using Bytes = std::vector<uint8_t>;

enum class Digest { kSha256, kSha1 };
enum class Payload { kDigestInfo, kBare };

// The digest of `data` through OpenSSL.
Bytes OpenSslDigest(Digest digest, const uint8_t *data, size_t length);

// The same, fed in pieces.
class DigestStream {
 public:
  explicit DigestStream(Digest digest);
  DigestStream(const DigestStream &) = delete;
  DigestStream &operator=(const DigestStream &) = delete;
  ~DigestStream();
  void Update(const uint8_t *data, size_t length);
  Bytes Final();

 private:
  void *context_;  // EVP_MD_CTX
};

// Where a key comes from.
struct KeySource {
  // A file (a private key, plain or encrypted, a public key, an X.509
  // certificate, in PEM or DER; or a TPM 2.0 key as a TSS2 PEM file) or an
  // OSSL_STORE URI of a loaded provider: "pkcs11:..." (RFC 7512, through
  // pkcs11-provider), "handle:0x81..." (a TPM's persistent key, through
  // tpm2-openssl), "file:...". A token's or a TPM's key never leaves it:
  // every private operation runs there.
  std::string location;
  // The token's PIN, the TPM key's authorization or the encrypted file's
  // passphrase. A URI may not carry one itself (pin-value), so that no PIN
  // appears on a command line.
  std::optional<std::string> secret;
  // The PKCS#11 module: empty for the URI's module-path attribute, else the
  // pkcs11 provider's own configuration (PKCS11_PROVIDER_MODULE), else
  // p11-kit's proxy, which reaches every module the system registers.
  std::string pkcs11Module;
  // A file's bytes as the caller has read them already (bounded, regular
  // file checked); when absent the file is read here.
  std::optional<Bytes> contents;
  // OpenSSL providers to load beside those the OpenSSL configuration file
  // loads (the default provider stays); "pkcs11" and "tpm2" are loaded for
  // the URIs and files that need them. And the property query that chooses
  // among their implementations.
  std::vector<std::string> providers;
  std::string propertyQuery;
};

class RsaKey {
 public:
  // A fresh key. Throws std::runtime_error on failure.
  static RsaKey Generate(int bits, unsigned long publicExponent);
  // A private or public key. Throws std::runtime_error naming the file or
  // URI and the reason.
  static RsaKey Load(const KeySource &source);
  static RsaKey Load(const std::string &path) {
    KeySource source;
    source.location = path;
    return Load(source);
  }
  // The public key of modulus n and exponent e (big-endian), taken as they
  // are: OpenSSL checks neither, so a test can make keys no signer has.
  static RsaKey FromPublic(const Bytes &n, const Bytes &e);
  // The private key of the distinct primes p and q (big-endian) and
  // exponent e, whatever their sizes: for tests of keys no signer should
  // have, such as one with a small factor.
  static RsaKey FromPrimes(const Bytes &p, const Bytes &q, unsigned long e);

  RsaKey(RsaKey &&) noexcept;
  RsaKey &operator=(RsaKey &&) noexcept;
  ~RsaKey();

  bool IsPrivate() const { return private_; }
  bool InToken() const;          // a key a provider holds (a token's, a TPM's)
  Bytes Modulus() const;         // big-endian, no leading zeros
  Bytes PublicExponent() const;  // big-endian, no leading zeros
  size_t ModulusBytes() const { return Modulus().size(); }

  // A PKCS#1 v1.5 signature of `digest`: OpenSSL's own padding with the
  // DigestInfo of the digest's algorithm, or the bare digest padded as a
  // type-1 block. Exactly ModulusBytes() long.
  Bytes SignDigest(Digest kind, const Bytes &digest, Payload payload) const;
  // OpenSSL's own PKCS#1 v1.5 verdict on `signature` over `digest`.
  bool VerifyDigest(Digest kind, const Bytes &digest, const Bytes &signature) const;
  // The private operation on one block of ModulusBytes() bytes, without
  // padding: block^d mod n.
  Bytes RawPrivate(const Bytes &block) const;

  std::string PrivatePem() const;
  std::string PublicPem() const;

 public:
  struct Handle;  // OpenSSL's objects (Host/RsaKeyHandle.h)

 private:
  RsaKey(std::unique_ptr<Handle> handle, bool isPrivate);
  std::unique_ptr<Handle> handle_;
  bool private_ = false;
};

}  // namespace host

#endif  // HOST_RSASIGNER_H_
