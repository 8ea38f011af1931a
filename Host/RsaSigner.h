// RSA private-key work for the tests and the tools, on OpenSSL's libcrypto:
// key generation and loading (PEM or DER), PKCS#1 v1.5 signing of a digest
// in the DigestInfo or bare form, and the raw private operation for crafted
// blocks. Nothing here reaches the module.
#ifndef HOST_RSASIGNER_H_
#define HOST_RSASIGNER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

using Bytes = std::vector<uint8_t>;

enum class Digest { kSha256, kSha1 };
enum class Payload { kDigestInfo, kBare };

// The digest of `data` through OpenSSL.
Bytes OpenSslDigest(Digest digest, const uint8_t *data, size_t length);

class RsaKey {
 public:
  // A fresh key. Throws std::runtime_error on failure.
  static RsaKey Generate(int bits, unsigned long publicExponent);
  // A private or public key from a PEM or DER file. Throws
  // std::runtime_error naming the file and the reason.
  static RsaKey Load(const std::string &path);

  RsaKey(RsaKey &&) noexcept;
  RsaKey &operator=(RsaKey &&) noexcept;
  ~RsaKey();

  bool IsPrivate() const { return private_; }
  Bytes Modulus() const;         // big-endian, no leading zeros
  Bytes PublicExponent() const;  // big-endian, no leading zeros
  size_t ModulusBytes() const { return Modulus().size(); }

  // A PKCS#1 v1.5 signature of `digest`: OpenSSL's own padding with the
  // DigestInfo of the digest's algorithm, or the bare digest padded as a
  // type-1 block. Exactly ModulusBytes() long.
  Bytes SignDigest(Digest kind, const Bytes &digest, Payload payload) const;
  // The private operation on one block of ModulusBytes() bytes, without
  // padding: block^d mod n.
  Bytes RawPrivate(const Bytes &block) const;

  std::string PrivatePem() const;
  std::string PublicPem() const;

 private:
  struct Handle;
  RsaKey(std::unique_ptr<Handle> handle, bool isPrivate);
  std::unique_ptr<Handle> handle_;
  bool private_ = false;
};

}  // namespace host

#endif  // HOST_RSASIGNER_H_
