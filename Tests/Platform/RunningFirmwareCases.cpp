// SPDX-License-Identifier: BSD-2-Clause-Patent
// Writes the boot test's cases of a buffer that holds the running
// firmware's own volumes (Tests/Support/RunningFirmwareImage.h), as the
// caller PEIM reads them (CallerPeim.c, "published" cases): for each way an
// excluded volume can overlap the platform's key volume, the image signed
// with the platform's key (expected EFI_SUCCESS) and with the other key
// (expected EFI_SECURITY_VIOLATION).
//
// Usage: running_firmware_cases PLATFORM_KEY.pem OTHER_KEY.pem OUT_DIR
// writes OUT_DIR/published-N.bin, one case each.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "Host/RsaSigner.h"
#include "Peim/Guids.h"
#include "Tests/Support/RunningFirmwareImage.h"

namespace {

using host::Bytes;
using test_support::ExcludedOverlap;

constexpr uint32_t kSuccess = 0, kSecurityViolation = 0x8000001A;

void Put32(Bytes &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The header offsets of every key file in the image.
std::vector<uint32_t> KeyFiles(const Bytes &image) {
  const auto *name = reinterpret_cast<const uint8_t *>(&gImageSigningKeyFileGuid);
  std::vector<uint32_t> offsets;
  for (auto at = image.begin();
       (at = std::search(at, image.end(), name, name + sizeof(EFI_GUID))) != image.end(); ++at) {
    offsets.push_back(uint32_t(at - image.begin()));
  }
  return offsets;
}

Bytes Case(const std::string &name, uint32_t expected,
           const test_support::RunningFirmwareImage &image, const host::RsaKey &signer) {
  const Bytes hashed = test_support::Blanked(image.image);
  const Bytes signature =
      signer.SignDigest(host::Digest::kSha256,
                        host::OpenSslDigest(host::Digest::kSha256, hashed.data(), hashed.size()),
                        host::Payload::kDigestInfo);
  Bytes out;
  Put32(out, expected);
  Put32(out, uint32_t(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  Put32(out, uint32_t(image.volumes.size()));
  for (const test_support::PublishedVolume &v : image.volumes) {
    Put32(out, uint32_t(v.offset));
    Put32(out, uint32_t(v.length));
  }
  const std::vector<uint32_t> keys = KeyFiles(image.image);
  Put32(out, uint32_t(keys.size()));
  for (uint32_t offset : keys) Put32(out, offset);
  out.insert(out.end(), image.image.begin(), image.image.end());
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: running_firmware_cases PLATFORM_KEY.pem OTHER_KEY.pem OUT_DIR\n";
    return 64;
  }
  const host::RsaKey platform = host::RsaKey::Load(argv[1]), other = host::RsaKey::Load(argv[2]);
  const struct {
    const char *name;
    ExcludedOverlap overlap;
  } shapes[] = {
      {"over-the-key-volume-header", ExcludedOverlap::kKeyVolumeHeader},
      {"over-a-file-header-before-the-key", ExcludedOverlap::kFileHeaderBeforeKey},
      {"as-a-checksummed-file-before-the-key", ExcludedOverlap::kChecksummedFileData},
  };
  int number = 0;
  for (const auto &shape : shapes) {
    const test_support::RunningFirmwareImage image =
        test_support::OverlappingImage(shape.overlap, platform.Modulus(), other.Modulus());
    for (bool byPlatform : {true, false}) {
      const std::string name = std::string("running-firmware-") + shape.name +
                               (byPlatform ? "-platform-key" : "-other-key");
      const Bytes bytes = Case(name, byPlatform ? kSuccess : kSecurityViolation, image,
                               byPlatform ? platform : other);
      const std::string path =
          std::string(argv[3]) + "/published-" + std::to_string(number++) + ".bin";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
  }
  std::cout << "running firmware cases: " << number << " written to " << argv[3] << "\n";
  return 0;
}
