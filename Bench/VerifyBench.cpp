// SPDX-License-Identifier: BSD-2-Clause-Patent
// The whole VerifyFlashImage call on 1, 16 and 64 MiB images, against the
// same work done with OpenSSL (an EVP digest over the image plus
// RSA_verify), and the PEI memory one call consumes. "Ours" runs the hash
// kernels the module chooses, "OursPortable" the portable ones (SSE off);
// the VerifyInPlace cases run the in-place form (FIV_HASH_IN_PLACE). The
// "inputs" cases give the whole call's time on the two regions built to make
// the excluded-volume scan expensive over its time on an ordinary image of
// the same size, all three refused after the same work: what the scan adds
// to a boot handed such an image.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Host/HostControlRegisters.h"
#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Verify/VerifySteps.h"

namespace {

using host::ModuleExponent;

const host::RsaKey &Key() {
  static host::RsaKey key = host::RsaKey::Generate(2048, ModuleExponent());
  return key;
}

// A plain-layout buffer of `size` bytes of image, signed over `digest`.
const host::Bytes &SignedBuffer(size_t size, host::Digest digest) {
  static std::map<std::pair<size_t, int>, host::Bytes> buffers;
  auto key = std::make_pair(size, int(digest));
  auto it = buffers.find(key);
  if (it != buffers.end()) return it->second;
  host::Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 2654435761u >> 24);
  host::Bytes hash = host::OpenSslDigest(digest, image.data(), image.size());
  host::Bytes signature = Key().SignDigest(digest, hash, host::Payload::kDigestInfo);
  image.insert(image.end(), signature.begin(), signature.end());
  return buffers.emplace(key, std::move(image)).first->second;
}

// Resident memory for the backup pages of one call, as firmware's
// permanent memory is: touched once here, so that no host page fault is
// counted against the call.
struct PageRegion {
  explicit PageRegion(size_t imageSize)
      : bytes((imageSize / EFI_PAGE_SIZE + 1) * EFI_PAGE_SIZE),
        memory(static_cast<uint8_t *>(std::aligned_alloc(EFI_PAGE_SIZE, bytes)), std::free) {
    std::memset(memory.get(), 0, bytes);
  }
  size_t bytes;
  std::unique_ptr<uint8_t, decltype(&std::free)> memory;
};

enum class Input { kSigned, kRefused, kTiled, kInterleaved };

// A buffer that is refused after the whole call's work (both digests and the
// RSA operation), with a genuine signature of another image behind its image
// region: the signed image with one byte changed, or one of the scan's
// expensive regions.
const host::Bytes &RefusedBuffer(size_t size, Input input) {
  static std::map<std::pair<size_t, Input>, host::Bytes> buffers;
  auto key = std::make_pair(size, input);
  auto it = buffers.find(key);
  if (it != buffers.end()) return it->second;
  const host::Bytes &signedBuffer = SignedBuffer(size, host::Digest::kSha256);
  host::Bytes buffer = signedBuffer;
  if (input == Input::kRefused) {
    buffer[size / 2] ^= 1;  // the signature no longer matches the image
  } else {
    host::Bytes region = input == Input::kTiled ? host::TiledVolumeHeaders(size, size / 2)
                                                : host::InterleavedChainHeaders(size, size / 2);
    std::copy(region.begin(), region.end(), buffer.begin());  // the signature stays behind it
  }
  return buffers.emplace(key, std::move(buffer)).first->second;
}

enum class Form { kAsBuilt, kPortable, kInPlace };

void Ours(benchmark::State &state, size_t size, host::Digest digest, Form form, Input input) {
  const bool portable = form == Form::kPortable;
  std::optional<host::XmmDisabled> sseOff;
  if (portable) sseOff.emplace();
  host::PeiFoundation foundation;
  foundation.SetFillNewMemory(false);
  foundation.AddVolume(host::VolumeBuilder()
                           .AddFile(host::RawFile(gImageSigningKeyFileGuid, Key().Modulus()))
                           .Build());
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  host::Bytes buffer =
      input == Input::kSigned ? SignedBuffer(size, digest) : RefusedBuffer(size, input);
  const EFI_STATUS expected = input == Input::kSigned ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
  PageRegion region(size);
  host::MemoryUsage before = foundation.Usage();
  for (auto _ : state) {
    state.PauseTiming();
    foundation.UsePageRegion(region.memory.get(), region.bytes);  // each call's pages start over
    state.ResumeTiming();
    EFI_STATUS status = form == Form::kInPlace
                            ? VerifyInPlace(buffer.data(), buffer.size())
                            : ppi->VerifyFlashImage(buffer.data(), buffer.size());
    if (status != expected) state.SkipWithError("unexpected verdict");
  }
  host::MemoryUsage after = foundation.Usage();
  double calls = double(state.iterations());
  state.counters["pool_bytes_per_call"] = double(after.poolBytes - before.poolBytes) / calls;
  state.counters["pool_allocations_per_call"] =
      double(after.poolAllocations - before.poolAllocations) / calls;
  state.counters["pages_per_call"] = double(after.pages - before.pages) / calls;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The same work with OpenSSL: a digest over the image region, then
// RSA_verify; for the SHA-1-signed image, the SHA-256 attempt first.
void OpenSsl(benchmark::State &state, size_t size, host::Digest digest) {
  const host::Bytes &buffer = SignedBuffer(size, digest);
  std::string pem = Key().PublicPem();
  BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  EVP_PKEY *pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  auto attempt = [&](const EVP_MD *md) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(buffer.data(), size, hash, &length, md, nullptr);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, md);
    int ok = EVP_PKEY_verify(ctx, buffer.data() + size, 256, hash, length);
    EVP_PKEY_CTX_free(ctx);
    return ok == 1;
  };
  for (auto _ : state) {
    bool ok = attempt(EVP_sha256()) || (digest == host::Digest::kSha1 && attempt(EVP_sha1()));
    if (!ok) state.SkipWithError("not verified");
  }
  EVP_PKEY_free(pkey);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

const int kRegistered = [] {
  for (size_t mib : {1, 16, 64}) {
    for (host::Digest digest : {host::Digest::kSha256, host::Digest::kSha1}) {
      std::string name = "VerifyFlashImage_" + std::to_string(mib) + "MiB_" +
                         (digest == host::Digest::kSha256 ? "sha256" : "sha1_fallback");
      benchmark::RegisterBenchmark((name + "/Ours").c_str(), Ours, mib << 20, digest,
                                   Form::kAsBuilt, Input::kSigned)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/OursPortable").c_str(), Ours, mib << 20, digest,
                                   Form::kPortable, Input::kSigned)
          ->Unit(benchmark::kMillisecond);
      // The in-place form (FIV_HASH_IN_PLACE) as a case of its own.
      std::string inPlace = "VerifyInPlace_" + name.substr(std::string("VerifyFlashImage_").size());
      benchmark::RegisterBenchmark((inPlace + "/Ours").c_str(), Ours, mib << 20, digest,
                                   Form::kInPlace, Input::kSigned)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((inPlace + "/OpenSSL").c_str(), OpenSsl, mib << 20, digest)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/OpenSSL").c_str(), OpenSsl, mib << 20, digest)
          ->Unit(benchmark::kMillisecond);
    }
    std::string inputs = "VerifyFlashImage_" + std::to_string(mib) + "MiB_inputs/";
    for (auto [label, input] : {std::pair{"Ordinary", Input::kRefused},
                                {"Tiled", Input::kTiled},
                                {"Interleaved", Input::kInterleaved}}) {
      benchmark::RegisterBenchmark((inputs + label).c_str(), Ours, mib << 20, host::Digest::kSha256,
                                   Form::kAsBuilt, input)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
