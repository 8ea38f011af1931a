// SPDX-License-Identifier: BSD-2-Clause-Patent
// RSA PKCS#1 v1.5 verification, ours against OpenSSL's RSA_verify (through
// EVP), and BigNumExpMod against GMP's mpz_powm, in the same run.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <map>
#include <string>

#include "Bench/BenchSupport.h"
#include "Crypto/ModExp/ModExp.h"
#include "Crypto/Rsa/RsaModulusScreen.h"
#include "Crypto/Rsa/RsaPkcs1.h"
#include "Host/PeiFoundation.h"
#include "Host/RsaSigner.h"

namespace {

// Generates a key on the first request for its size and keeps it for the process, so every case of
// one size works on the same modulus. References stay valid as other sizes are added, since
// std::map never moves its elements. Callers fetch the key before their loop, which keeps the slow
// generation out of the timings.
const host::RsaKey &Key(int bits) {
  static std::map<int, host::RsaKey> keys;
  auto it = keys.find(bits);
  if (it == keys.end()) it = keys.emplace(bits, host::RsaKey::Generate(bits, 65537)).first;
  return it->second;
}

struct Signed {
  host::Bytes digest, signature;
};

// PKCS#1 v1.5 signing has no random part, so repeated calls for one size give the same signature.
// It is as long as the modulus: 256 bytes for 2048 bits.
Signed Sign(int bits) {
  host::Bytes message(1000, 0x5A);
  host::Bytes digest = host::OpenSslDigest(host::Digest::kSha256, message.data(), message.size());
  return {digest, Key(bits).SignDigest(host::Digest::kSha256, digest, host::Payload::kDigestInfo)};
}

// Times a whole check, from allocating the key record through loading N and E to freeing it. The
// key, the signature and the byte strings are prepared before the loop and are not counted.
void OursVerify(benchmark::State &state, int bits) {
  bench::FoundationRun run;
  const host::RsaKey &key = Key(bits);
  Signed s = Sign(bits);
  host::Bytes n = key.Modulus(), e = key.PublicExponent();
  for (auto _ : state) {
    // As the verify service does: a fresh key record per check.
    RsaKeyContext *record = RsaKeyAlloc();
    RsaKeySetComponent(record, RSA_COMPONENT_N, n.data(), INT32(n.size()));
    RsaKeySetComponent(record, RSA_COMPONENT_E, e.data(), INT32(e.size()));
    BOOLEAN ok = RsaVerifyPkcs1Signature(record, s.digest.data(), 32, s.signature.data(),
                                         UINT32(s.signature.size()));
    // Freed before the verdict is looked at, so a failed check releases its record too.
    RsaKeyFree(record);
    if (!ok) state.SkipWithError("verification failed");
  }
}

// The modulus screen the verify runs before its exponentiation, alone: its
// share of the whole check.
void OursModulusScreen(benchmark::State &state, int bits) {
  bench::FoundationRun run;
  host::Bytes n = Key(bits).Modulus();
  BigNum *modulus = nullptr;
  // Converted once, outside the loop, so that only the screen itself is timed.
  BigNumFromBytes(n.data(), INT32(n.size()), &modulus, nullptr);
  for (auto _ : state) {
    UINT32 factor = RsaModulusSmallFactor(modulus->limbs, modulus->used);
    benchmark::DoNotOptimize(factor);
    // Zero means that no small factor was found, which is the result a generated key must give.
    if (factor != 0) state.SkipWithError("a real key's modulus was refused");
  }
  BigNumRelease(&modulus, nullptr);
}

// The key is parsed once and kept across iterations, while OursVerify loads its key in every
// iteration; keep this in mind when comparing the two. The context is made anew for each check, so
// its set-up is counted.
void OpenSslVerify(benchmark::State &state, int bits) {
  Signed s = Sign(bits);
  std::string pem = Key(bits).PublicPem();
  // The BIO reads from the string's own memory without copying it, so pem must stay alive until
  // the key has been read.
  BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  EVP_PKEY *pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  for (auto _ : state) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    // Tells OpenSSL to expect a SHA-256 DigestInfo inside the padding; it has to follow
    // EVP_PKEY_verify_init.
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    int ok = EVP_PKEY_verify(ctx, s.signature.data(), s.signature.size(), s.digest.data(), 32);
    EVP_PKEY_CTX_free(ctx);
    // Compared with 1 because EVP_PKEY_verify can return a negative value on an error, which would
    // count as true.
    if (ok != 1) state.SkipWithError("verification failed");
  }
  EVP_PKEY_free(pkey);
}

// The bare signature^e mod n with no padding check, on the same key and signature as the GMP and
// OpenSSL cases of this name.
void OursExpMod(benchmark::State &state) {
  bench::FoundationRun run;
  const host::RsaKey &key = Key(2048);
  Signed s = Sign(2048);
  host::Bytes n = key.Modulus(), e = key.PublicExponent();
  BigNum *mn = nullptr, *me = nullptr, *ms = nullptr;
  BigNumFromBytes(n.data(), INT32(n.size()), &mn, nullptr);
  BigNumFromBytes(e.data(), INT32(e.size()), &me, nullptr);
  BigNumFromBytes(s.signature.data(), INT32(s.signature.size()), &ms, nullptr);
  for (auto _ : state) {
    // Starts from null and is released in every iteration, so no result is carried over and the
    // release is part of the time.
    BigNum *result = nullptr;
    BigNumExpMod(ms, me, mn, &result, nullptr);
    BigNumRelease(&result, nullptr);
  }
}

// A 2048-bit odd modulus with a 2048-bit exponent: the Montgomery path.
struct LongExponent {
  host::Bytes modulus, exponent, base;
};
// Built once, so that all three libraries raise the same base to the same exponent under the same
// modulus.
const LongExponent &LongCase() {
  static LongExponent c = [] {
    LongExponent v;
    v.modulus = Key(2048).Modulus();
    v.exponent = v.modulus;
    // The bytes are big-endian, so this clears the top bit of the number: a leading 0xC5 becomes
    // 0x45. The exponent is then below the modulus and at most 2047 bits long.
    v.exponent[0] &= 0x7F;
    // An RSA signature is already smaller than its modulus, so the base needs no reduction first.
    v.base = Sign(2048).signature;
    return v;
  }();
  return c;
}

void OursExpModLong(benchmark::State &state) {
  bench::FoundationRun run;
  const LongExponent &c = LongCase();
  BigNum *m = nullptr, *e = nullptr, *b = nullptr;
  BigNumFromBytes(c.modulus.data(), INT32(c.modulus.size()), &m, nullptr);
  BigNumFromBytes(c.exponent.data(), INT32(c.exponent.size()), &e, nullptr);
  BigNumFromBytes(c.base.data(), INT32(c.base.size()), &b, nullptr);
  for (auto _ : state) {
    BigNum *result = nullptr;
    BigNumExpMod(b, e, m, &result, nullptr);
    BigNumRelease(&result, nullptr);
  }
}

void GmpExpModLong(benchmark::State &state) {
  const LongExponent &c = LongCase();
  mpz_t m, e, b, r;
  mpz_inits(m, e, b, r, nullptr);
  // The arguments 1, 1, 0, 0 mean most significant word first, one-byte words, native byte order
  // within a word and no unused bits, which reads a big-endian byte string.
  mpz_import(m, c.modulus.size(), 1, 1, 0, 0, c.modulus.data());
  mpz_import(e, c.exponent.size(), 1, 1, 0, 0, c.exponent.data());
  mpz_import(b, c.base.size(), 1, 1, 0, 0, c.base.data());
  for (auto _ : state) {
    mpz_powm(r, b, e, m);
    benchmark::DoNotOptimize(r);
  }
  mpz_clears(m, e, b, r, nullptr);
}

void OpenSslExpMod(benchmark::State &state, bool longExponent) {
  const LongExponent &c = LongCase();
  // The short exponent is 65537 in big-endian bytes: 1 * 65536 + 0 * 256 + 1. Modulus and base are
  // the same for both lengths.
  host::Bytes e = longExponent ? c.exponent : host::Bytes{0x01, 0x00, 0x01};
  BIGNUM *m = BN_bin2bn(c.modulus.data(), int(c.modulus.size()), nullptr);
  BIGNUM *x = BN_bin2bn(e.data(), int(e.size()), nullptr);
  BIGNUM *b = BN_bin2bn(c.base.data(), int(c.base.size()), nullptr);
  BIGNUM *r = BN_new();
  // One context for the whole loop lets BN_mod_exp reuse its temporaries between iterations.
  BN_CTX *ctx = BN_CTX_new();
  for (auto _ : state) {
    BN_mod_exp(r, b, x, m, ctx);
  }
  BN_CTX_free(ctx);
  BN_free(m);
  BN_free(x);
  BN_free(b);
  BN_free(r);
}

void GmpExpMod(benchmark::State &state) {
  const host::RsaKey &key = Key(2048);
  Signed s = Sign(2048);
  host::Bytes n = key.Modulus();
  mpz_t mn, me, ms, r;
  mpz_inits(mn, me, ms, r, nullptr);
  mpz_import(mn, n.size(), 1, 1, 0, 0, n.data());
  mpz_import(ms, s.signature.size(), 1, 1, 0, 0, s.signature.data());
  // Must equal the public exponent that Key passes to Generate, or this case would compute
  // something other than OursExpMod.
  mpz_set_ui(me, 65537);
  for (auto _ : state) {
    mpz_powm(r, ms, me, mn);
    benchmark::DoNotOptimize(r);
  }
  mpz_clears(mn, me, ms, r, nullptr);
}

const int kRegistered = [] {
  for (int bits : {2048, 3072, 4096}) {
    std::string name = "RsaVerify_" + std::to_string(bits);
    benchmark::RegisterBenchmark((name + "/Ours").c_str(), OursVerify, bits)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/OpenSSL").c_str(), OpenSslVerify, bits)
        ->Unit(benchmark::kMicrosecond);
  }
  for (int bits : {2048, 1024}) {
    std::string name = "RsaModulusScreen_" + std::to_string(bits);
    // Whole is the full verification and Part the screen alone, so Part divided by Whole is the
    // screen's share at that key size.
    benchmark::RegisterBenchmark((name + "/Whole").c_str(), OursVerify, bits)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/Part").c_str(), OursModulusScreen, bits)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("ExpMod_2048_e65537/Ours", OursExpMod)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ExpMod_2048_e65537/GMP", GmpExpMod)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ExpMod_2048_e65537/OpenSSL", OpenSslExpMod, false)
      ->Unit(benchmark::kMicrosecond);
  // The long exponent takes far more squarings than 65537 does, hence milliseconds here and
  // microseconds above.
  benchmark::RegisterBenchmark("ExpMod_2048_e2048bits/Ours", OursExpModLong)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ExpMod_2048_e2048bits/GMP", GmpExpModLong)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ExpMod_2048_e2048bits/OpenSSL", OpenSslExpMod, true)
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
