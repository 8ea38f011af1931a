// SPDX-License-Identifier: BSD-2-Clause-Patent
// Buffers that hold the running firmware's own volumes, published where
// they lie (as a caller that installed them before calling the service
// would): whatever the excluded volume covers, both forms check against
// the key the firmware holds, the one the key search finds in the buffer
// as it was handed over, and give one verdict; the in-place form never
// writes.
#include <gtest/gtest.h>

#include <random>

#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tests/Support/ReadOnlyBuffer.h"
#include "Tests/Support/RunningFirmwareImage.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;
using test_support::ExcludedOverlap;
using test_support::RunningFirmwareImage;

const host::RsaKey &PlatformKey() {
  static const host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
  return key;
}

const host::RsaKey &OtherKey() {
  static const host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
  return key;
}

// The image in the plain layout, signed by `key` over its blanked bytes.
Bytes SignedBy(const host::RsaKey &key, const Bytes &image) {
  const Bytes hashed = test_support::Blanked(image);
  Bytes buffer = image;
  Bytes signature =
      key.SignDigest(host::Digest::kSha256,
                     host::OpenSslDigest(host::Digest::kSha256, hashed.data(), hashed.size()),
                     host::Payload::kDigestInfo);
  buffer.insert(buffer.end(), signature.begin(), signature.end());
  return buffer;
}

// A foundation with the module dispatched and the image's volumes published
// where they lie in `bytes`.
struct Firmware {
  Firmware(uint8_t *bytes, const RunningFirmwareImage &image) {
    EXPECT_NE(host::DispatchModule(foundation), nullptr);
    for (const test_support::PublishedVolume &v : image.volumes) {
      foundation.AddVolumeInPlace(bytes + v.offset, v.length);
    }
  }
  host::PeiFoundation foundation;
};

struct Verdicts {
  EFI_STATUS withBackup, inPlace;
};

// Both forms on the buffer; the in-place one on read-only pages.
Verdicts VerifyBothForms(const Bytes &buffer, const RunningFirmwareImage &image) {
  Verdicts verdicts{};
  {
    Bytes copy = buffer;
    Firmware firmware(copy.data(), image);
    verdicts.withBackup = VerifyWithBackup(copy.data(), copy.size());
    EXPECT_EQ(copy, buffer) << "the buffer was not restored";
  }
  test_support::ReadOnlyBuffer flash(buffer);
  Firmware firmware(flash.data(), image);
  verdicts.inPlace = VerifyInPlace(flash.data(), flash.size());
  return verdicts;
}

// The modulus the key search finds in `bytes` with the image's volumes
// published there, leading zeros dropped; empty when there is none.
std::optional<Bytes> KeyFound(uint8_t *bytes, const RunningFirmwareImage &image) {
  Firmware firmware(bytes, image);
  const UINT8 *key = nullptr;
  UINTN length = 0;
  if (FindSigningKeyFile(&key, &length) != EFI_SUCCESS) return std::nullopt;
  while (length > 0 && *key == 0) ++key, --length;
  return Bytes(key, key + length);
}

// The verdict the buffer deserves: the key found in it as handed over
// decides, whatever blanking would do to the search.
EFI_STATUS Deserved(const Bytes &buffer, const RunningFirmwareImage &image,
                    const host::RsaKey &signer) {
  Bytes copy = buffer;
  std::optional<Bytes> key = KeyFound(copy.data(), image);
  if (!key) return EFI_NOT_FOUND;
  return *key == signer.Modulus() ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

// What the search would find once the excluded volume is blanked.
std::optional<Bytes> KeyFoundAfterBlanking(const RunningFirmwareImage &image) {
  Bytes blanked = test_support::Blanked(image.image);
  return KeyFound(blanked.data(), image);
}

struct OverlapCase {
  const char *name;
  ExcludedOverlap overlap;
  friend void PrintTo(const OverlapCase &c, std::ostream *os) { *os << c.name; }
};

const OverlapCase kOverlaps[] = {
    {"OverTheKeyVolumesHeader", ExcludedOverlap::kKeyVolumeHeader},
    {"OverAFileHeaderBeforeTheKey", ExcludedOverlap::kFileHeaderBeforeKey},
    {"AsTheDataOfAChecksummedFileBeforeTheKey", ExcludedOverlap::kChecksummedFileData},
};

class ExcludedOverlapTest : public testing::TestWithParam<OverlapCase> {};

// The platform's key volume comes first and another key's second; blanking
// before the search would hide the first and expose the second.
TEST_P(ExcludedOverlapTest, ThePlatformsKeyDecidesInBothForms) {
  const RunningFirmwareImage image = test_support::OverlappingImage(
      GetParam().overlap, PlatformKey().Modulus(), OtherKey().Modulus());
  ASSERT_EQ(KeyFoundAfterBlanking(image), OtherKey().Modulus())
      << "the fixture does not hide the platform's key from a search after blanking";

  const Verdicts platform = VerifyBothForms(SignedBy(PlatformKey(), image.image), image);
  EXPECT_STATUS(platform.withBackup, EFI_SUCCESS);
  EXPECT_STATUS(platform.inPlace, EFI_SUCCESS);
  const Verdicts other = VerifyBothForms(SignedBy(OtherKey(), image.image), image);
  EXPECT_STATUS(other.withBackup, EFI_SECURITY_VIOLATION);
  EXPECT_STATUS(other.inPlace, EFI_SECURITY_VIOLATION);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ExcludedOverlapTest, testing::ValuesIn(kOverlaps),
                         [](const auto &p) { return std::string(p.param.name); });

// Generated images of that kind, signed by either key: both forms give the
// verdict the untouched buffer deserves. Enough of them would have had the
// search misled by blanking for the differential to mean something.
TEST(RunningFirmwareInBuffer, BothFormsGiveTheVerdictTheUntouchedKeyDecides) {
  std::mt19937 random(20270103);
  int misleading = 0;
  for (int round = 0; round < 300; ++round) {
    auto next = [&random] { return uint8_t(random()); };
    const RunningFirmwareImage image =
        test_support::GeneratedImage(next, PlatformKey().Modulus(), OtherKey().Modulus());
    const host::RsaKey &signer = (random() & 1) ? PlatformKey() : OtherKey();
    const Bytes buffer = SignedBy(signer, image.image);
    Bytes untouched = buffer;
    if (KeyFound(untouched.data(), image) != KeyFoundAfterBlanking(image)) ++misleading;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const EFI_STATUS deserved = Deserved(buffer, image, signer);
    const Verdicts verdicts = VerifyBothForms(buffer, image);
    EXPECT_STATUS(verdicts.withBackup, deserved);
    EXPECT_STATUS(verdicts.inPlace, deserved);
  }
  EXPECT_GE(misleading, 20);
}

}  // namespace
