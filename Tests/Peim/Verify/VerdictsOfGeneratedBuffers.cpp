// SPDX-License-Identifier: BSD-2-Clause-Patent
// The verdicts of one build of the service on a deterministic series of
// generated buffers, one line each: the program is built once on the
// default build's code and once on the lean build's (whose functions have
// the same names, so the two cannot share a process), and
// lean-differential.sh compares their lines.
//
// Usage: verdicts KEY.pem OTHER.pem SEED COUNT
//
// Buffer i (from SEED and i alone): an image signed with KEY over SHA-256
// or SHA-1, in the DigestInfo or the bare form, with up to three bytes
// changed anywhere (the signature included); or an image holding the
// running firmware's own volumes (RunningFirmwareImage.h), published where
// they lie, signed with KEY or OTHER over its blanked bytes. Each is
// verified by both forms of the service (the in-place one on a read-only
// copy); the line gives both statuses and the pool the in-place form took.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Verify/VerifySteps.h"
#include "Tests/Support/ReadOnlyBuffer.h"
#include "Tests/Support/RunningFirmwareImage.h"

namespace {

using host::Bytes;

Bytes Signed(const Bytes &image, const Bytes &hashed, const host::RsaKey &key, host::Digest digest,
             host::Payload payload) {
  Bytes buffer = image;
  const Bytes signature =
      key.SignDigest(digest, host::OpenSslDigest(digest, hashed.data(), hashed.size()), payload);
  buffer.insert(buffer.end(), signature.begin(), signature.end());
  return buffer;
}

struct Verdict {
  EFI_STATUS withBackup, inPlace;
  uint64_t poolBytes, poolAllocations;
};

// The module dispatched on `foundation`, with the running firmware's
// volumes where `volumes` says (offsets into `buffer`), or the key's volume
// alone.
void Dispatch(host::PeiFoundation &foundation, uint8_t *buffer,
              const std::vector<test_support::PublishedVolume> &volumes, const host::RsaKey &key) {
  if (host::DispatchModule(foundation) == nullptr) std::exit(2);
  if (volumes.empty()) {
    foundation.AddVolume(host::VolumeBuilder()
                             .AddFile(host::RawFile(gImageSigningKeyFileGuid, key.Modulus()))
                             .Build());
  }
  for (const auto &v : volumes) foundation.AddVolumeInPlace(buffer + v.offset, v.length);
}

// Both forms on `buffer`, the in-place one on a read-only copy.
Verdict VerifyBoth(const Bytes &buffer, const std::vector<test_support::PublishedVolume> &volumes,
                   const host::RsaKey &key) {
  Verdict verdict{};
  {
    Bytes copy = buffer;
    host::PeiFoundation foundation;
    Dispatch(foundation, copy.data(), volumes, key);
    verdict.withBackup = VerifyWithBackup(copy.data(), copy.size());
    if (copy != buffer) std::exit(3);  // the buffer must come back as it was
  }
  test_support::ReadOnlyBuffer flash(buffer);
  host::PeiFoundation foundation;
  Dispatch(foundation, flash.data(), volumes, key);
  const host::MemoryUsage before = foundation.Usage();
  verdict.inPlace = VerifyInPlace(flash.data(), flash.size());
  verdict.poolBytes = foundation.Usage().poolBytes - before.poolBytes;
  verdict.poolAllocations = foundation.Usage().poolAllocations - before.poolAllocations;
  return verdict;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: verdicts KEY.pem OTHER.pem SEED COUNT\n");
    return 64;
  }
  const host::RsaKey key = host::RsaKey::Load(argv[1]);
  const host::RsaKey other = host::RsaKey::Load(argv[2]);
  const unsigned long seed = std::strtoul(argv[3], nullptr, 0);
  const unsigned long count = std::strtoul(argv[4], nullptr, 0);
  for (unsigned long i = 0; i < count; ++i) {
    std::mt19937 random(uint32_t(seed * 1000003u + i));
    auto byte = [&random] { return uint8_t(random()); };
    Bytes buffer;
    std::vector<test_support::PublishedVolume> volumes;
    if (random() % 4 == 0) {
      test_support::RunningFirmwareImage image =
          test_support::GeneratedImage(byte, key.Modulus(), other.Modulus());
      const host::RsaKey &signer = random() % 2 ? other : key;
      buffer = Signed(image.image, test_support::Blanked(image.image), signer,
                      host::Digest::kSha256, host::Payload::kDigestInfo);
      volumes = image.volumes;
    } else {
      Bytes image(1 + random() % 6000);
      for (uint8_t &b : image) b = byte();
      const host::Digest digest = random() % 3 == 0 ? host::Digest::kSha1 : host::Digest::kSha256;
      const host::Payload payload =
          random() % 2 ? host::Payload::kBare : host::Payload::kDigestInfo;
      buffer = Signed(image, image, key, digest, payload);
      for (unsigned edits = random() % 4; edits > 0; --edits) {
        buffer[random() % buffer.size()] ^= uint8_t(1 + random() % 255);
      }
    }
    const Verdict v = VerifyBoth(buffer, volumes, key);
    std::printf("%lu %s %s\n", i, host::StatusName(v.withBackup).c_str(),
                host::StatusName(v.inPlace).c_str());
    std::fprintf(stderr, "%lu pool %llu bytes %llu allocations\n", i,
                 (unsigned long long)v.poolBytes, (unsigned long long)v.poolAllocations);
  }
  return 0;
}
