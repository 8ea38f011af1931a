// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module built with its diagnostics (FIV_STATUS_REPORTS): what it
// reports through ReportStatusCode at installation and at each refusal, on
// our foundation, which records every report. The module built without
// them reports nothing (the service tests' foundation stays silent).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Verify/VerifySteps.h"
#include "Tests/Support/ReadOnlyBuffer.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;

constexpr EFI_STATUS_CODE_TYPE kDebugCode = 0x3;
constexpr EFI_STATUS_CODE_TYPE kErrorMinor = 0x40000002;
constexpr EFI_STATUS_CODE_VALUE kStageBase = 0x03028000;  // PEI module, OEM specific

std::string Texts(const host::PeiFoundation &foundation, size_t from = 0) {
  std::string all;
  for (size_t i = from; i < foundation.StatusReports().size(); ++i) {
    all += foundation.StatusReports()[i].text;
  }
  return all;
}

std::string Sha256Hex(const Bytes &data) {
  std::string hex;
  for (uint8_t b : host::OpenSslDigest(host::Digest::kSha256, data.data(), data.size())) {
    static const char *const kDigits = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

const host::RsaKey &Key() {
  static host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
  return key;
}

// Puts the key file, in a volume of its own, where the module looks for it.
void AddKeyFile(host::PeiFoundation &foundation) {
  foundation.AddVolume(host::VolumeBuilder()
                           .AddFile(host::RawFile(gImageSigningKeyFileGuid, Key().Modulus()))
                           .Build());
}

TEST(StatusReports, InstallationNamesTheVersionTheKeyFileAndTheKernels) {
  host::PeiFoundation foundation;
  AddKeyFile(foundation);
  ASSERT_NE(host::DispatchModule(foundation), nullptr);
  const std::string text = Texts(foundation);
  EXPECT_NE(text.find("FlashImageVerify: version " FLASHTOOL_VERSION " installed its PPI\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("key file of 256 bytes, modulus SHA-256 " + Sha256Hex(Key().Modulus())),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("FlashImageVerify: hashing with the "), std::string::npos) << text;
  for (const host::StatusReport &report : foundation.StatusReports()) {
    EXPECT_EQ(report.type, kDebugCode);
  }
}

TEST(StatusReports, AMissingOrPlaceholderKeyFileIsSaidAtInstallation) {
  host::PeiFoundation none;
  ASSERT_NE(host::DispatchModule(none), nullptr);
  EXPECT_NE(Texts(none).find("no key file"), std::string::npos) << Texts(none);
  host::PeiFoundation erased;
  erased.AddVolume(host::VolumeBuilder()
                       .AddFile(host::RawFile(gImageSigningKeyFileGuid, Bytes(256, 0xFF)))
                       .Build());
  ASSERT_NE(host::DispatchModule(erased), nullptr);
  EXPECT_NE(Texts(erased).find("no RSA key's modulus"), std::string::npos) << Texts(erased);
}

// The module installed on a foundation with a key file of these bytes
// (none: no file); its PPI.
const FLASH_IMAGE_VERIFY_PPI *Installed(host::PeiFoundation &foundation,
                                        const std::optional<Bytes> &key) {
  if (key) {
    foundation.AddVolume(
        host::VolumeBuilder().AddFile(host::RawFile(gImageSigningKeyFileGuid, *key)).Build());
  }
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  EXPECT_NE(ppi, nullptr);
  return ppi;
}

Bytes RepeatedText(const std::string &unit, size_t bytes) {
  Bytes out;
  while (out.size() < bytes) out.insert(out.end(), unit.begin(), unit.end());
  out.resize(bytes);
  return out;
}

Bytes Padded(size_t zeros, const Bytes &modulus) {
  Bytes out(zeros, 0);
  out.insert(out.end(), modulus.begin(), modulus.end());
  return out;
}

// 8 KiB signed with the test key (plain layout, SHA-256): a buffer that
// verifies.
Bytes SignedBuffer() {
  Bytes buffer(8192, 0x5A);
  const Bytes signature =
      Key().SignDigest(host::Digest::kSha256,
                       host::OpenSslDigest(host::Digest::kSha256, buffer.data(), buffer.size()),
                       host::Payload::kDigestInfo);
  buffer.insert(buffer.end(), signature.begin(), signature.end());
  return buffer;
}

// Whatever the key file, the installation's lines are whole: each report
// is a piece a handler takes at once (below 160 characters), and the
// pieces join into lines that each begin with the module's name and end
// in a newline, so that the next report starts a line of its own.
TEST(StatusReports, EveryLineIsWholeAndEndsInANewline) {
  Bytes longModulus = Key().Modulus();
  longModulus.insert(longModulus.begin(), 257, 0x5B);
  const std::vector<std::pair<const char *, std::optional<Bytes>>> keys = {
      {"real", Key().Modulus()},
      {"none", std::nullopt},
      {"erased", Bytes(256, 0xFF)},
      {"repeated text", RepeatedText("REPLACE THIS KEY", 256)},
      {"zeros before the modulus", Padded(344, Key().Modulus())},
      {"too long", longModulus},
  };
  for (const auto &[name, key] : keys) {
    SCOPED_TRACE(name);
    host::PeiFoundation foundation;
    Installed(foundation, key);
    for (const host::StatusReport &report : foundation.StatusReports()) {
      EXPECT_LT(report.text.size(), 160u) << report.text;
    }
    const std::string text = Texts(foundation);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      EXPECT_EQ(text.compare(at, 18, "FlashImageVerify: "), 0) << text.substr(at);
    }
  }
}

// The description says what the verify does with the key: zeros before the
// modulus are no part of it (the call verifies, and the fingerprint is the
// modulus's), a repeating modulus is a placeholder, and a modulus longer
// than 512 bytes refuses every call at the key.
TEST(StatusReports, TheKeyFileIsDescribedAsTheVerifyReadsIt) {
  host::PeiFoundation padded;
  const FLASH_IMAGE_VERIFY_PPI *ppi = Installed(padded, Padded(344, Key().Modulus()));
  ASSERT_NE(ppi, nullptr);
  EXPECT_NE(Texts(padded).find("key file of 600 bytes (a 256-byte modulus after zero bytes), "
                               "modulus SHA-256 " +
                               Sha256Hex(Key().Modulus()) + "\n"),
            std::string::npos)
      << Texts(padded);
  Bytes buffer = SignedBuffer();
  EXPECT_STATUS(host::CallVerify(padded, *ppi, buffer).status, EFI_SUCCESS);

  host::PeiFoundation repeated;
  Installed(repeated, RepeatedText("REPLACE THIS KEY", 256));
  EXPECT_NE(Texts(repeated).find("no RSA key's modulus (erased or a placeholder)"),
            std::string::npos)
      << Texts(repeated);

  Bytes longModulus = Key().Modulus();
  longModulus.insert(longModulus.begin(), 257, 0x5B);
  host::PeiFoundation tooLong;
  Installed(tooLong, longModulus);
  EXPECT_NE(Texts(tooLong).find("key file of 513 bytes: a modulus longer than any the module "
                                "takes (512 bytes), so every call is refused\n"),
            std::string::npos)
      << Texts(tooLong);
  const size_t before = tooLong.StatusReports().size();
  EXPECT_STATUS(VerifyWithBackup(buffer.data(), buffer.size()), EFI_SECURITY_VIOLATION);
  EXPECT_NE(Texts(tooLong, before).find("refused at the key: its modulus is longer than 512 bytes"),
            std::string::npos)
      << Texts(tooLong, before);
  EXPECT_EQ(tooLong.StatusReports().back().value, kStageBase + 5);
}

struct RefusalCase {
  const char *name;
  friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
  uint32_t stage;
  const char *says;
};

constexpr RefusalCase kRefusals[] = {
    {"Layout", 1,
     "refused at the layout: no image and signature regions in the buffer "
     "(EFI_SECURITY_VIOLATION)"},
    {"BackupPages", 2, "refused at the backup: no pages for it (EFI_SECURITY_VIOLATION)"},
    {"KeyFile", 3, "refused at the key: no key file (EFI_NOT_FOUND)"},
    {"Signature", 4, "refused at the signature: it does not verify (EFI_SECURITY_VIOLATION)"},
};

class RefusalReportTest : public testing::TestWithParam<RefusalCase> {};

// 8 KiB the module refuses at `stage`: a buffer that starts "MZ" but holds
// no marked blocks fails at the layout; any other is the plain layout,
// whose signature (its last 256 bytes) does not verify.
Bytes RefusedBuffer(uint32_t stage) {
  Bytes buffer(8192, 0x5A);
  if (stage == 1) buffer[0] = 'M', buffer[1] = 'Z';
  return buffer;
}

// Each refusal says its stage in words and as an error code.
TEST_P(RefusalReportTest, SaysTheStageInWordsAndAsAnErrorCode) {
  host::PeiFoundation foundation;
  if (GetParam().stage != 3) AddKeyFile(foundation);
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  ASSERT_NE(ppi, nullptr);
  Bytes buffer = RefusedBuffer(GetParam().stage);
  if (GetParam().stage == 2) foundation.SetPageBudget(0);
  const size_t before = foundation.StatusReports().size();
  EXPECT_NE(host::CallVerify(foundation, *ppi, buffer).status, EFI_SUCCESS);
  EXPECT_NE(Texts(foundation, before).find(GetParam().says), std::string::npos)
      << Texts(foundation, before);
  ASSERT_FALSE(foundation.StatusReports().empty());
  const host::StatusReport &code = foundation.StatusReports().back();
  EXPECT_EQ(code.type, kErrorMinor);
  EXPECT_EQ(code.value, kStageBase + GetParam().stage);
}

// The in-place form reports the same stages; it takes no backup pages, so
// without pages it goes on to the signature.
TEST_P(RefusalReportTest, TheInPlaceFormSaysTheSame) {
  const bool noPages = GetParam().stage == 2;
  const uint32_t stage = noPages ? 4 : GetParam().stage;
  const std::string says =
      noPages ? "refused at the signature: it does not verify (EFI_SECURITY_VIOLATION)"
              : GetParam().says;
  host::PeiFoundation foundation;
  if (GetParam().stage != 3) AddKeyFile(foundation);
  ASSERT_NE(host::DispatchModule(foundation), nullptr);
  Bytes buffer = RefusedBuffer(GetParam().stage);
  if (noPages) foundation.SetPageBudget(0);
  const size_t before = foundation.StatusReports().size();
  test_support::ReadOnlyBuffer flash(buffer);
  EXPECT_NE(VerifyInPlace(flash.data(), flash.size()), EFI_SUCCESS);
  EXPECT_NE(Texts(foundation, before).find(says), std::string::npos) << Texts(foundation, before);
  ASSERT_GT(foundation.StatusReports().size(), before);
  EXPECT_EQ(foundation.StatusReports().back().value, kStageBase + stage);
}

// A call that verifies reports nothing, in either form.
TEST(StatusReports, AVerifiedCallReportsNothing) {
  host::PeiFoundation foundation;
  AddKeyFile(foundation);
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  ASSERT_NE(ppi, nullptr);
  Bytes buffer = SignedBuffer();
  const size_t before = foundation.StatusReports().size();
  EXPECT_STATUS(host::CallVerify(foundation, *ppi, buffer).status, EFI_SUCCESS);
  test_support::ReadOnlyBuffer flash(buffer);
  EXPECT_STATUS(VerifyInPlace(flash.data(), flash.size()), EFI_SUCCESS);
  EXPECT_EQ(foundation.StatusReports().size(), before) << Texts(foundation, before);
}

INSTANTIATE_TEST_SUITE_P(Stages, RefusalReportTest, testing::ValuesIn(kRefusals),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
