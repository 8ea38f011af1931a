// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256 and SHA-1 on arbitrary messages fed in arbitrary pieces, through
// both compression kernels (the SHA extensions where the processor has
// them, the portable ones with SSE off), against OpenSSL's digests. The
// first byte of the input chooses the piece sizes' seed; the rest is the
// message.
#include <openssl/evp.h>

#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"
#include "Host/HostControlRegisters.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace {

template <BOOLEAN (*init)(VOID *), BOOLEAN (*update)(VOID *, CONST VOID *, UINTN),
          BOOLEAN (*finalize)(VOID *, UINT8 *), size_t contextSize, size_t digestSize>
std::vector<uint8_t> InPieces(const std::vector<uint8_t> &message, uint8_t seed) {
  alignas(8) uint8_t context[contextSize];
  fuzz::Check(init(context), "init failed");
  uint32_t state = seed * 2654435761u + 1;
  for (size_t at = 0; at < message.size();) {
    state = state * 1103515245u + 12345u;
    size_t take = std::min<size_t>((state >> 16) % 300, message.size() - at);
    fuzz::Check(update(context, message.data() + at, take), "update failed");
    at += take;
  }
  std::vector<uint8_t> digest(digestSize);
  fuzz::Check(finalize(context, digest.data()), "final failed");
  return digest;
}

std::vector<uint8_t> OpenSsl(const EVP_MD *md, const std::vector<uint8_t> &message) {
  std::vector<uint8_t> digest(EVP_MD_get_size(md));
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest.data(), &length, md, nullptr);
  return digest;
}

void CheckBoth(const std::vector<uint8_t> &message, uint8_t seed) {
  fuzz::Check(InPieces<Sha256CtxInit, Sha256CtxUpdate, Sha256CtxFinal, sizeof(Sha256Context), 32>(
                  message, seed) == OpenSsl(EVP_sha256(), message),
              "SHA-256 differs from OpenSSL");
  fuzz::Check(InPieces<Sha1CtxInit, Sha1CtxUpdate, Sha1CtxFinal, sizeof(Sha1Context), 20>(
                  message, seed) == OpenSsl(EVP_sha1(), message),
              "SHA-1 differs from OpenSSL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader reader(data, size);
  uint8_t seed = reader.Byte();
  const std::vector<uint8_t> message = reader.Rest();
  CheckBoth(message, seed);
  host::XmmDisabled portable;
  CheckBoth(message, seed);
  return 0;
}
