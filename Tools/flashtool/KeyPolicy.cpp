// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/KeyPolicy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "Crypto/BigNum/BigNum.h"
#include "Crypto/Rsa/RsaModulusScreen.h"
#include "Host/ModuleRunner.h"
#include "Tools/flashtool/FileIo.h"

namespace flashtool {
namespace {

// Decides whether an RSA key, or a request for one, fits what the module accepts. CheckKeyPolicy
// looks up the rule for the use, then tests modulus length, public exponent and the module's
// small-factor screen, throwing FileError at the first failure; CheckKeyRequest tests length and
// exponent before a key exists and throws ToolError. The helpers that look for a problem return
// its text, or an empty string for none, so each caller chooses how to report it. The fingerprint
// functions share one form, 64 lower-case hex digits of SHA-256 over the modulus.
struct UseRule {
  KeyUse use;
  size_t bits[2];  // the modulus lengths allowed (one may repeat)
  const char *what;
};
constexpr UseRule kRules[] = {
    {KeyUse::kPlainSignature,
     {2048, 2048},
     "the plain layout needs a 2048-bit key (256-byte signatures)"},
    {KeyUse::kMarkedSignature,
     {2048, 1024},
     "the marked layout needs a 2048- or 1024-bit key (its signatures are 256 or 128 bytes)"},
    {KeyUse::kKeyFile, {2048, 1024}, "the module takes 2048- and 1024-bit keys"},
};

const UseRule &RuleFor(KeyUse use) {
  for (const UseRule &rule : kRules) {
    if (rule.use == use) return rule;
  }
  // A use without a row of its own falls back to the first rule, which allows 2048 bits only.
  return kRules[0];
}

std::string ExponentProblem(uint64_t exponent) {
  const unsigned long module = host::ModuleExponent();
  if (exponent == module) return "";
  return "the public exponent " + std::to_string(exponent) + " is not the module's " +
         std::to_string(module) + " (build setting FIV_RSA_PUBLIC_EXPONENT)";
}

// The modulus as the limbs of the module's number record, for its screen.
// operator new's memory is aligned as UINT64 wants, on 32-bit hosts too.
struct ModulusLimbs {
  explicit ModulusLimbs(const Bytes &modulus) : storage((modulus.size() + 7) / 8) {
    used = BigNumLimbsFromBytes(modulus.data(), UINT32(modulus.size()), data());
  }
  const UINT64 *data() const { return reinterpret_cast<const UINT64 *>(storage.data()); }
  UINT64 *data() { return reinterpret_cast<UINT64 *>(storage.data()); }
  std::vector<uint64_t> storage;
  UINT32 used = 0;
};

// What a modulus of one repeated byte most likely is.
std::string RepeatedByte(const Bytes &modulus) {
  // Emptiness is tested first because the count reads modulus[0]. The texts returned end in "; "
  // since ModulusProblem places them mid-sentence.
  if (modulus.empty() ||
      std::count(modulus.begin(), modulus.end(), modulus[0]) != std::ptrdiff_t(modulus.size())) {
    return "";
  }
  if (modulus[0] == 0xFF) return "every byte is 0xFF, as erased flash reads; ";
  char text[64];
  std::snprintf(text, sizeof text, "every byte is 0x%02X, a placeholder; ", modulus[0]);
  return text;
}

}  // namespace

std::string ModulusProblem(const Bytes &modulus) {
  const ModulusLimbs limbs(modulus);
  const UINT32 factor = RsaModulusSmallFactor(limbs.data(), limbs.used);
  const UINT32 period = RsaModulusRepeats(limbs.data(), limbs.used);
  if (factor == 0 && period == 0) return "";
  if (factor == 0) {
    return "the modulus is no RSA key's: its bytes repeat a unit of " + std::to_string(period) +
           (period == 1 ? " byte" : " bytes") +
           ", as a placeholder's do, so its factors are known and anyone could sign under it "
           "(the module refuses it)";
  }
  const bool zero = std::all_of(modulus.begin(), modulus.end(), [](uint8_t b) { return b == 0; });
  const std::string what = zero          ? "zero"
                           : factor == 2 ? "even"
                                         : "divisible by " + std::to_string(factor);
  return "the modulus is no RSA key's: " + RepeatedByte(modulus) + "it is " + what +
         ", so anyone could sign under it (the module refuses it)";
}

size_t ModulusBits(const host::RsaKey &key) {
  Bytes n = key.Modulus();
  if (n.empty()) return 0;
  size_t bits = 8 * (n.size() - 1);
  // Only the top byte's significant bits count: 256 bytes starting with 0x80 make 2040 + 8 = 2048
  // bits, starting with 0x7F only 2047, which CheckKeyPolicy refuses.
  for (unsigned top = n[0]; top != 0; top >>= 1) ++bits;
  return bits;
}

uint64_t PublicExponent(const host::RsaKey &key) {
  uint64_t e = 0;
  for (uint8_t b : key.PublicExponent()) e = e << 8 | b;
  // Beyond 8 bytes the shifts have dropped the high part, so the largest 64-bit value is returned
  // instead of a misleading remainder. The bytes 01 00 01 give 65537.
  return key.PublicExponent().size() > sizeof(uint64_t) ? ~uint64_t{0} : e;
}

std::string Hex(const Bytes &bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

std::string ModulusFingerprint(const host::RsaKey &key) {
  Bytes n = key.Modulus();
  return Hex(host::OpenSslDigest(host::Digest::kSha256, n.data(), n.size()));
}

std::string NormalizedFingerprint(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == ':') continue;
    // The cast matters because a negative char is undefined input for isxdigit.
    if (!std::isxdigit((unsigned char)c)) return "";
    out += char(std::tolower((unsigned char)c));
  }
  // Counted after the colons are gone: 32 colon-separated pairs are 95 characters and leave 64
  // digits.
  return out.size() == 64 ? out : "";
}

void CheckKeyPolicy(const host::RsaKey &key, KeyUse use, const std::string &where) {
  const UseRule &rule = RuleFor(use);
  const size_t bits = ModulusBits(key);
  if (bits != rule.bits[0] && bits != rule.bits[1]) {
    throw FileError(where, "a " + std::to_string(bits) + "-bit key: " + rule.what, "key policy");
  }
  std::string exponent = ExponentProblem(PublicExponent(key));
  if (!exponent.empty()) throw FileError(where, exponent, "key policy");
  std::string modulus = ModulusProblem(key.Modulus());
  if (!modulus.empty()) throw FileError(where, modulus, "key policy");
}

void CheckKeyRequest(size_t bits, uint64_t exponent) {
  if (bits != 2048 && bits != 1024) {
    throw ToolError(
        "arguments",
        "--bits " + std::to_string(bits) +
            ": the module takes 2048-bit keys (both layouts) and 1024-bit keys (marked layout)");
  }
  std::string problem = ExponentProblem(exponent);
  if (!problem.empty()) throw ToolError("arguments", "--exponent: " + problem);
}

}  // namespace flashtool
