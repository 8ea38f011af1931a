// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256 and SHA-1: ours against OpenSSL's EVP digests, at 16 KiB and
// 16 MiB, in the same run. "Ours" is what the module runs (the SHA
// extension kernels where the processor has them), "OursPortable" the
// portable kernels with SSE off, as on a platform without SSE.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"
#include "Host/HostControlRegisters.h"

namespace {

// One buffer serves every case and only grows: after a 16 MiB request, a 16 KiB request gets the
// 16 MiB vector back, so callers must pass their own size on and not use message.size(). Byte i
// depends on i alone, so the prefix hashed is the same in any order of requests.
const std::vector<UINT8> &Message(size_t size) {
  static std::vector<UINT8> message;
  if (message.size() < size) {
    message.resize(size);
    for (size_t i = 0; i < size; ++i) message[i] = UINT8(i * 131 + 7);
  }
  return message;
}

template <typename Context, BOOLEAN (*init)(VOID *), BOOLEAN (*update)(VOID *, CONST VOID *, UINTN),
          BOOLEAN (*final)(VOID *, UINT8 *)>
void Ours(benchmark::State &state, size_t size) {
  const auto &message = Message(size);
  UINT8 digest[32];
  for (auto _ : state) {
    // A new context per iteration, so init and final are timed along with update; they weigh more
    // at 16 KiB than at 16 MiB.
    Context context;
    init(&context);
    update(&context, message.data(), size);
    final(&context, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

template <void (*ours)(benchmark::State &, size_t)>
void OursPortable(benchmark::State &state, size_t size) {
  // Must be constructed before the call and live until it returns, so that the whole timed loop
  // runs under it.
  host::XmmDisabled portable;
  ours(state, size);
}

void OpenSsl(benchmark::State &state, const EVP_MD *md, size_t size) {
  const auto &message = Message(size);
  UINT8 digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    // The one-shot call covers set-up, hashing and finishing, the same span as the three calls in
    // Ours.
    EVP_Digest(message.data(), size, digest, &length, md, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void Register(const char *name, void (*ours)(benchmark::State &, size_t),
              void (*portable)(benchmark::State &, size_t), const EVP_MD *md) {
  for (size_t size : {size_t{16} << 10, size_t{16} << 20}) {
    std::string label = std::string(name) + (size == (16 << 10) ? "_16KiB" : "_16MiB");
    benchmark::RegisterBenchmark((label + "/Ours").c_str(), ours, size);
    benchmark::RegisterBenchmark((label + "/OursPortable").c_str(), portable, size);
    benchmark::RegisterBenchmark((label + "/OpenSSL").c_str(), OpenSsl, md, size);
  }
}

// Constant expressions, because OursPortable takes the function as a template argument.
constexpr auto kSha256 = Ours<Sha256Context, Sha256CtxInit, Sha256CtxUpdate, Sha256CtxFinal>;
constexpr auto kSha1 = Ours<Sha1Context, Sha1CtxInit, Sha1CtxUpdate, Sha1CtxFinal>;

// The initialiser runs during static initialisation, so the cases are registered before main looks
// for them; the 0 carries no meaning.
const int kRegistered = [] {
  Register("Sha256", kSha256, OursPortable<kSha256>, EVP_sha256());
  Register("Sha1", kSha1, OursPortable<kSha1>, EVP_sha1());
  return 0;
}();

}  // namespace
