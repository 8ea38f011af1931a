// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RSA check on arbitrary keys and signatures, against OpenSSL.
//   byte 0 even: an arbitrary modulus, exponent, digest and signature. No
//                crash; for keys OpenSSL accepts, the same verdict.
//   byte 0 odd:  one of two fixed keys, and a block that the harness turns
//                into a real signature with the private key; both
//                verifiers must agree on it (this reaches the padding
//                parser with any block at all).
// The verdict we expect from OpenSSL: its PKCS#1 v1.5 recovery of the
// payload, which must be exactly DigestInfo || digest or the digest alone.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "Crypto/Rsa/RsaPkcs1.h"
#include "Host/PeiFoundation.h"
#include "Host/RsaSigner.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace {

const host::RsaKey &FixedKey(int index) {
  static host::RsaKey keys[2] = {host::RsaKey::Generate(1024, 3),
                                 host::RsaKey::Generate(2048, 65537)};
  return keys[index];
}

const std::vector<uint8_t> kSha256Prefix = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                            0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                            0x01, 0x05, 0x00, 0x04, 0x20};
const std::vector<uint8_t> kSha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                          0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
const std::vector<uint8_t> kMd5Prefix = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                         0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};

EVP_PKEY *PublicKey(const std::vector<uint8_t> &n, const std::vector<uint8_t> &e) {
  BIGNUM *bn = BN_bin2bn(n.data(), int(n.size()), nullptr),
         *be = BN_bin2bn(e.data(), int(e.size()), nullptr);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY *key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn);
  BN_free(be);
  return key;
}

// OpenSSL's verdict, or -1 when it will not take the key or signature.
int OpenSslVerdict(EVP_PKEY *key, const std::vector<uint8_t> &signature,
                   const std::vector<uint8_t> &digest) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
  std::vector<uint8_t> payload(1024);
  size_t length = payload.size();
  int verdict = -1;
  if (EVP_PKEY_verify_recover_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1) {
    if (EVP_PKEY_verify_recover(ctx, payload.data(), &length, signature.data(), signature.size()) ==
        1) {
      payload.resize(length);
      const std::vector<uint8_t> &prefix = digest.size() == 32   ? kSha256Prefix
                                           : digest.size() == 20 ? kSha1Prefix
                                                                 : kMd5Prefix;
      std::vector<uint8_t> withInfo = prefix;
      withInfo.insert(withInfo.end(), digest.begin(), digest.end());
      verdict = (payload == digest || payload == withInfo) ? 1 : 0;
    } else {
      verdict = 0;
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return verdict;
}

// The module refuses, before any check, a modulus with a small prime
// factor (zero, even, below 258, 641, 65537 or 6700417), which OpenSSL
// takes as it comes.
bool HasScreenedFactor(const std::vector<uint8_t> &n) {
  BIGNUM *bn = BN_bin2bn(n.data(), int(n.size()), nullptr);
  bool found = BN_is_zero(bn);
  for (BN_ULONG p = 2; p < 258 && !found; ++p) found = BN_mod_word(bn, p) == 0;
  for (BN_ULONG p : {641ul, 65537ul, 6700417ul}) found = found || BN_mod_word(bn, p) == 0;
  BN_free(bn);
  return found;
}

bool OurVerdict(const std::vector<uint8_t> &n, const std::vector<uint8_t> &e,
                const std::vector<uint8_t> &signature, const std::vector<uint8_t> &digest) {
  host::PeiFoundation foundation;
  foundation.SetFillNewMemory(false);
  RsaKeyContext *key = RsaKeyAlloc();
  bool ok = RsaKeySetComponent(key, RSA_COMPONENT_N, n.data(), INT32(n.size())) &&
            RsaKeySetComponent(key, RSA_COMPONENT_E, e.data(), INT32(e.size())) &&
            RsaVerifyPkcs1Signature(key, digest.data(), INT32(digest.size()), signature.data(),
                                    UINT32(signature.size()));
  RsaKeyFree(key);
  return ok;
}

size_t DigestLength(uint8_t choice) { return choice % 3 == 0 ? 32 : choice % 3 == 1 ? 20 : 16; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FixedKey(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader in(data, size);
  uint8_t mode = in.Byte();
  std::vector<uint8_t> digest = in.Bytes(DigestLength(in.Byte()));
  if (digest.size() < 16) return 0;
  if (mode & 1) {
    const host::RsaKey &key = FixedKey((mode >> 1) & 1);
    std::vector<uint8_t> n = key.Modulus(), e = key.PublicExponent();
    std::vector<uint8_t> block = in.Bytes(n.size());
    block.resize(n.size(), 0);
    // The block must be below n for the private operation: clear its top.
    block[0] = block[0] % n[0];
    std::vector<uint8_t> signature = key.RawPrivate(block);
    EVP_PKEY *publicKey = PublicKey(n, e);
    int expected = OpenSslVerdict(publicKey, signature, digest);
    EVP_PKEY_free(publicKey);
    fuzz::Check(expected >= 0, "OpenSSL refused our own key");
    fuzz::Check(OurVerdict(n, e, signature, digest) == (expected == 1),
                "verdicts differ on a crafted block");
    return 0;
  }
  std::vector<uint8_t> n = in.Bytes(in.U16() % 600), e = in.Bytes(in.Byte() % 8);
  std::vector<uint8_t> signature = in.Rest();
  bool ours = OurVerdict(n, e, signature, digest);
  // OpenSSL's own rules on keys: an odd modulus of 512 to 4096 bits, an odd
  // exponent above 1 and below the modulus, a signature exactly k bytes.
  while (!n.empty() && n[0] == 0) n.erase(n.begin());
  while (!e.empty() && e[0] == 0) e.erase(e.begin());
  bool wellFormed = n.size() >= 64 && n.size() <= 512 && (n.back() & 1) && !e.empty() &&
                    (e.back() & 1) && !(e.size() == 1 && e[0] == 1) && e.size() < n.size() &&
                    signature.size() == n.size();
  if (wellFormed) {
    EVP_PKEY *publicKey = PublicKey(n, e);
    if (publicKey != nullptr) {
      int expected = OpenSslVerdict(publicKey, signature, digest);
      if (expected >= 0) {
        fuzz::Check(ours == (expected == 1 && !HasScreenedFactor(n)), "verdicts differ");
      }
      EVP_PKEY_free(publicKey);
    }
  }
  return 0;
}
