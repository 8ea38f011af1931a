// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one key policy of every flashtool command that makes, reads or uses a
// key, and the fingerprint by which a release engineer matches the key of
// an image, of a firmware key file and of an HSM.
#ifndef TOOLS_FLASHTOOL_KEYPOLICY_H_
#define TOOLS_FLASHTOOL_KEYPOLICY_H_

#include <string>

#include "Host/RsaSigner.h"

namespace flashtool {

// What a key is for. The plain layout's signature is 256 bytes (2048-bit
// keys); the marked layout's is 256 or 128 (2048- or 1024-bit keys); a key
// file serves either. Every use needs the module's public exponent.
enum class KeyUse { kPlainSignature, kMarkedSignature, kKeyFile };

// The modulus's length in bits (a 2047-bit modulus is 2047, not 2048).
size_t ModulusBits(const host::RsaKey &key);
uint64_t PublicExponent(const host::RsaKey &key);

// Bytes as lowercase hex digits, two per byte.
std::string Hex(const host::Bytes &bytes);

// The SHA-256 of the modulus as big-endian bytes, which is the key file's
// data: 64 lowercase hex digits.
std::string ModulusFingerprint(const host::RsaKey &key);

// A fingerprint as given (hex digits of either case, colons between them
// allowed) as 64 lowercase hex digits, or "" when it is not one.
std::string NormalizedFingerprint(const std::string &text);

// Why the module refuses this modulus (big-endian) before any signature
// is checked under it, or "" when it does not: zero, even, with a small
// prime factor, or bytes that repeat a unit (the module's own screen,
// Crypto/Rsa/RsaModulusScreen.h), as erased flash and placeholders are.
std::string ModulusProblem(const host::Bytes &modulus);

// Throws FileError naming `where` when the key does not fit the use.
void CheckKeyPolicy(const host::RsaKey &key, KeyUse use, const std::string &where);

// The same rules for a key about to be generated: `genkey` refuses what
// `sign` would refuse.
void CheckKeyRequest(size_t bits, uint64_t exponent);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_KEYPOLICY_H_
