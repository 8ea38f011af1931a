// SPDX-License-Identifier: BSD-2-Clause-Patent
// The verify service end to end on our PEI foundation: the module is
// dispatched, its PPI located by GUID, and buffers signed with OpenSSL are
// verified through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"
#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Peim/Verify/VerifySteps.h"
#include "Tests/Support/FactoredModulus.h"
#include "Tests/Support/FailureWalk.h"
#include "Tests/Support/FaultInjection.h"
#include "Tests/Support/ReadOnlyBuffer.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;
using host::Digest;
using host::Payload;

using host::ModuleExponent;

const host::RsaKey &Key(int bits) {
  static std::map<int, host::RsaKey> keys;
  auto it = keys.find(bits);
  if (it == keys.end())
    it = keys.emplace(bits, host::RsaKey::Generate(bits, ModuleExponent())).first;
  return it->second;
}

const EFI_GUID kFileA = host::MakeGuid(0xA1, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});

// An image of two volumes; the second holds the excluded-volume marker when
// asked. `excludedOffset` receives where that volume starts.
Bytes Image(bool withExcluded, size_t *excludedOffset = nullptr) {
  Bytes code = host::VolumeBuilder().AddFile(host::RawFile(kFileA, Bytes(5000, 0x3C))).Build();
  host::VolumeBuilder data;
  if (withExcluded) data.AddFile(host::RawFile(gExcludedVolumeFileGuid, {}));
  data.AddFile(host::RawFile(kFileA, Bytes(300, 0x7E)));
  Bytes second = data.Build();
  if (excludedOffset) *excludedOffset = code.size();
  Bytes image(code.size() + second.size());
  std::copy(code.begin(), code.end(), image.begin());
  std::copy(second.begin(), second.end(), image.begin() + std::ptrdiff_t(code.size()));
  return image;
}

// What the signer hashes: the image with its excluded volume (if any)
// filled with 0xFF, computed here independently of the module.
Bytes Blanked(Bytes image, size_t offset, size_t length) {
  std::fill_n(image.begin() + std::ptrdiff_t(offset), length, 0xFF);
  return image;
}

Bytes SignatureOver(const Bytes &hashed, Digest d, int bits = 2048,
                    Payload p = Payload::kDigestInfo) {
  return Key(bits).SignDigest(d, host::OpenSslDigest(d, hashed.data(), hashed.size()), p);
}

Bytes Plain(const Bytes &image, const Bytes &signature) {
  Bytes out = image;
  out.insert(out.end(), signature.begin(), signature.end());
  return out;
}

Bytes Marked(const Bytes &image, const Bytes &signature) {
  Bytes out = {'M', 'Z'};
  out.resize(40, 0);
  auto block = [&out](const CHAR8 *marker, const Bytes &data) {
    MARKED_BLOCK_HEADER h;
    std::memcpy(h.Marker, marker, 16);
    h.AreaSize = h.DataLength = UINT32(data.size());
    const auto *p = reinterpret_cast<const uint8_t *>(&h);
    out.insert(out.end(), p, p + sizeof h);
    out.insert(out.end(), data.begin(), data.end());
  };
  block(gCertificateBlockMarker, signature);  // the certificate may come first
  block(gImageBlockMarker, image);
  return out;
}

// The default form, whatever form this build's service takes: the tests of
// the backup and its pages run it by name. TheServiceIsTheBuildsForm and
// PeimEntryTest check the service as dispatched.
const FLASH_IMAGE_VERIFY_PPI kWithBackup = {VerifyWithBackup};

// The in-place form on a copy of `buffer` in read-only pages, as flash
// mapped below 4 GiB is: any write would fault.
EFI_STATUS VerifyReadOnly(const Bytes &buffer) {
  test_support::ReadOnlyBuffer copy(buffer);
  return VerifyInPlace(copy.data(), copy.size());
}

class VerifyServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    foundation.AddVolume(
        host::VolumeBuilder().AddFile(host::RawFile(kFileA, Bytes(64, 1))).Build());
    foundation.AddVolume(host::VolumeBuilder()
                             .AddFile(host::RawFile(gImageSigningKeyFileGuid, Key(2048).Modulus()))
                             .Build());
    ppi = host::DispatchModule(foundation);
    ASSERT_NE(ppi, nullptr);
  }
  host::VerifyOutcome Verify(const Bytes &buffer) {
    return host::CallVerify(foundation, kWithBackup, buffer);
  }
  // The in-place form on a read-only copy: a write would fault.
  EFI_STATUS VerifyInPlaceCopy(const Bytes &buffer) { return VerifyReadOnly(buffer); }

  host::PeiFoundation foundation;
  const FLASH_IMAGE_VERIFY_PPI *ppi = nullptr;
};

TEST_F(VerifyServiceTest, Sha256SignedImageVerifiesWithoutComputingSha1) {
  Bytes image = Image(false);
  Bytes sha256Signed = Plain(image, SignatureOver(image, Digest::kSha256));
  Bytes sha1Signed = Plain(image, SignatureOver(image, Digest::kSha1));
  test_support::FaultInjector faults(foundation);
  faults.RecordPoolAllocations(true);
  EXPECT_STATUS(Verify(sha256Signed).status, EFI_SUCCESS);
  std::vector<uint64_t> sha256Log = faults.PoolAllocationLog();
  EXPECT_STATUS(Verify(sha1Signed).status, EFI_SUCCESS);
  std::vector<uint64_t> both(faults.PoolAllocationLog().begin() + std::ptrdiff_t(sha256Log.size()),
                             faults.PoolAllocationLog().end());
  // The SHA-1-signed call makes the same allocations as the SHA-256 one
  // (whose check fails only at the digest), then a SHA-1 context: so the
  // SHA-256-signed call stopped before any SHA-1 work. The first is the
  // call's copy of the key, the second the SHA-256 context. (The lean
  // build makes its key record before the first digest, and its SHA-1
  // attempt reuses the first one's records.)
#if FIV_LEAN
  ASSERT_GE(sha256Log.size(), 2u);
  EXPECT_EQ(sha256Log[0], Key(2048).Modulus().size());
  EXPECT_EQ(std::count(sha256Log.begin(), sha256Log.end(), Sha1CtxSize()), 0);
  EXPECT_EQ(std::count(both.begin(), both.end(), Sha1CtxSize()), 1);
  EXPECT_LT(both.size(), 2 * sha256Log.size());
  return;
#endif
  ASSERT_GT(both.size(), sha256Log.size());
  EXPECT_EQ(std::vector<uint64_t>(both.begin(), both.begin() + std::ptrdiff_t(sha256Log.size())),
            sha256Log);
  ASSERT_GE(sha256Log.size(), 2u);
  EXPECT_EQ(sha256Log[0], Key(2048).Modulus().size());
  EXPECT_EQ(sha256Log[1], Sha256CtxSize());
  EXPECT_EQ(both[sha256Log.size()], Sha1CtxSize());
}

TEST_F(VerifyServiceTest, BothDigestsAndPayloadFormsInBothLayouts) {
  Bytes image = Image(false);
  for (Digest d : {Digest::kSha256, Digest::kSha1}) {
    for (Payload p : {Payload::kDigestInfo, Payload::kBare}) {
      Bytes signature = SignatureOver(image, d, 2048, p);
      for (const Bytes &buffer : {Plain(image, signature), Marked(image, signature)}) {
        host::VerifyOutcome outcome = Verify(buffer);
        EXPECT_STATUS(outcome.status, EFI_SUCCESS);
        EXPECT_TRUE(outcome.bufferRestored);
      }
    }
  }
}

TEST_F(VerifyServiceTest, ExcludedVolumeIsHashedBlankAndRestored) {
  size_t offset = 0;
  Bytes image = Image(true, &offset);
  const size_t length = image.size() - offset;
  Bytes overBlank = Plain(image, SignatureOver(Blanked(image, offset, length), Digest::kSha256));
  Bytes overRaw = Plain(image, SignatureOver(image, Digest::kSha256));
  host::VerifyOutcome good = Verify(overBlank);
  EXPECT_STATUS(good.status, EFI_SUCCESS);
  EXPECT_TRUE(good.bufferRestored);
  EXPECT_STATUS(VerifyInPlaceCopy(overBlank), EFI_SUCCESS);
  EXPECT_STATUS(VerifyInPlaceCopy(overRaw), EFI_SECURITY_VIOLATION);
  host::VerifyOutcome bad = Verify(overRaw);
  EXPECT_STATUS(bad.status, EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(bad.bufferRestored);
  // The excluded volume's bytes are not authenticated.
  Bytes changed = overBlank;
  changed[offset + length - 10] ^= 0x55;
  EXPECT_STATUS(Verify(changed).status, EFI_SUCCESS);
}

// An excluded volume of 1025 bytes (its FvLength one past a multiple of the
// 512 bytes the in-place form feeds 0xFF from at a time), followed by a
// single byte of the image: both forms hash every byte of both.
TEST_F(VerifyServiceTest, ExcludedExtentOfOddLengthAndAOneByteTail) {
  Bytes code = host::VolumeBuilder().AddFile(host::RawFile(kFileA, Bytes(3000, 0x3C))).Build();
  ASSERT_EQ(code.size() % 16, 0u);
  Bytes excluded =
      host::VolumeBuilder().AddFile(host::RawFile(gExcludedVolumeFileGuid, {})).Build();
  excluded.resize(1025, 0x6B);
  const uint64_t fvLength = excluded.size();
  std::memcpy(excluded.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), &fvLength, 8);
  Bytes image = code;
  image.insert(image.end(), excluded.begin(), excluded.end());
  image.push_back(0xA7);
  Bytes buffer =
      Plain(image, SignatureOver(Blanked(image, code.size(), excluded.size()), Digest::kSha256));
  host::VerifyOutcome outcome = Verify(buffer);
  EXPECT_STATUS(outcome.status, EFI_SUCCESS);
  EXPECT_TRUE(outcome.bufferRestored);
  EXPECT_STATUS(VerifyInPlaceCopy(buffer), EFI_SUCCESS);
  Bytes tailChanged = buffer;
  tailChanged[image.size() - 1] ^= 1;
  EXPECT_STATUS(Verify(tailChanged).status, EFI_SECURITY_VIOLATION);
  EXPECT_STATUS(VerifyInPlaceCopy(tailChanged), EFI_SECURITY_VIOLATION);
}

// A key whose modulus begins with 0xFF, so that a signature may too: the
// primes just below 2^1024 make n just below 2^2048.
const host::RsaKey &KeyOfTopByteFf() {
  static const host::RsaKey key = [] {
    std::vector<Bytes> primes;
    for (unsigned long i = 0; i < 2; ++i) {
      test_support::BigInteger start, below;
      mpz_ui_pow_ui(start.get(), 2, 1024);
      mpz_ui_pow_ui(below.get(), 2, 1000 - i);
      mpz_sub(start.get(), start.get(), below.get());
      primes.push_back(test_support::BytesOf(test_support::PrimeAbove(start, ModuleExponent())));
    }
    return host::RsaKey::FromPrimes(primes[0], primes[1], ModuleExponent());
  }();
  return key;
}

// A certificate block in the excluded volume's last 25 bytes, whose
// signature starts in the volume's last byte and runs on past the image
// block: the default form reads that byte after blanking, as 0xFF, and the
// in-place form must read it so too, whatever the buffer holds there. The
// image is varied until its signature begins with 0xFF (about one in 256).
TEST(VerifyServiceSignature, SignatureByteInsideTheExcludedVolumeIsReadAsErased) {
  const host::RsaKey &key = KeyOfTopByteFf();
  ASSERT_EQ(key.Modulus()[0], 0xFF);
  Bytes code = host::VolumeBuilder().AddFile(host::RawFile(kFileA, Bytes(2000, 0x3C))).Build();
  Bytes excluded = host::VolumeBuilder()
                       .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                       .AddFile(host::RawFile(kFileA, Bytes(500, 0x11)))
                       .Build();
  Bytes image = code;
  image.insert(image.end(), excluded.begin(), excluded.end());
  const size_t certificateAt = image.size() - 25;  // header, then the first signature byte
  Bytes hashed = Blanked(image, code.size(), excluded.size());
  Bytes signature;
  for (uint32_t variant = 0; signature.empty() || signature[0] != 0xFF; ++variant) {
    ASSERT_LT(variant, 5000u);
    std::memcpy(hashed.data() + 200, &variant, 4);  // inside the first volume's file
    signature = key.SignDigest(Digest::kSha256,
                               host::OpenSslDigest(Digest::kSha256, hashed.data(), hashed.size()),
                               Payload::kDigestInfo);
  }
  std::memcpy(image.data() + 200, hashed.data() + 200, 4);
  // "MZ", the image block, the certificate block's header in the volume,
  // the signature from the volume's last byte on; that byte holds 0x00.
  Bytes buffer = {'M', 'Z'};
  buffer.resize(40, 0);
  MARKED_BLOCK_HEADER header;
  std::memcpy(header.Marker, gImageBlockMarker, 16);
  header.AreaSize = header.DataLength = UINT32(image.size());
  const auto *h = reinterpret_cast<const uint8_t *>(&header);
  buffer.insert(buffer.end(), h, h + sizeof header);
  const size_t imageAt = buffer.size();
  buffer.insert(buffer.end(), image.begin(), image.end());
  std::memcpy(header.Marker, gCertificateBlockMarker, 16);
  header.AreaSize = header.DataLength = 256;
  std::copy(h, h + sizeof header, buffer.begin() + std::ptrdiff_t(imageAt + certificateAt));
  buffer.resize(imageAt + image.size() - 1);
  buffer.insert(buffer.end(), signature.begin(), signature.end());
  buffer[imageAt + image.size() - 1] = 0x00;

  host::PeiFoundation foundation;
  foundation.AddVolume(host::VolumeBuilder()
                           .AddFile(host::RawFile(gImageSigningKeyFileGuid, key.Modulus()))
                           .Build());
  ASSERT_NE(host::DispatchModule(foundation), nullptr);
  host::VerifyOutcome outcome = host::CallVerify(foundation, kWithBackup, buffer);
  EXPECT_STATUS(outcome.status, EFI_SUCCESS);
  EXPECT_TRUE(outcome.bufferRestored);
  EXPECT_STATUS(VerifyReadOnly(buffer), EFI_SUCCESS);
  // The in-place form reads that signature from a copy in pool memory, its
  // first allocation: without it, nothing verifies.
  test_support::FaultInjector faults(foundation);
  faults.FailNthAllocation(1);
  EXPECT_STATUS(VerifyReadOnly(buffer), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(faults.InjectedFailures(), 1u);
}

// "MZ", an image block whose data is `image`, and inside that data, at
// `certificateAt`, a certificate block holding `signature`.
Bytes MarkedWithCertificateInside(Bytes image, size_t certificateAt, const Bytes &signature) {
  MARKED_BLOCK_HEADER h;
  std::memcpy(h.Marker, gCertificateBlockMarker, 16);
  h.AreaSize = h.DataLength = UINT32(signature.size());
  const auto *p = reinterpret_cast<const uint8_t *>(&h);
  std::copy(p, p + sizeof h, image.begin() + std::ptrdiff_t(certificateAt));
  std::copy(signature.begin(), signature.end(),
            image.begin() + std::ptrdiff_t(certificateAt + sizeof h));
  Bytes out = {'M', 'Z'};
  out.resize(40, 0);
  std::memcpy(h.Marker, gImageBlockMarker, 16);
  h.AreaSize = h.DataLength = UINT32(image.size());
  out.insert(out.end(), p, p + sizeof h);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// A certificate inside the image region is hashed with the image, so its
// signature would have to sign itself. One inside the excluded volume is
// read after blanking, as 0xFF bytes: even a signature over the blanked
// image, which verifies when placed elsewhere, is refused there.
TEST_F(VerifyServiceTest, CertificateInsideTheImageRegionNeverVerifies) {
  size_t offset = 0;
  Bytes image = Image(true, &offset);
  const size_t inCode = 1000;                    // inside the first volume's file
  const size_t inExcluded = image.size() - 700;  // inside the excluded volume's file
  ASSERT_GT(inExcluded, offset);
  for (size_t at : {inCode, inExcluded}) {
    SCOPED_TRACE(at);
    Bytes withPlaceholder = MarkedWithCertificateInside(image, at, Bytes(256, 0));
    Bytes hashedImage(withPlaceholder.begin() + 64, withPlaceholder.end());
    Bytes signature =
        SignatureOver(Blanked(hashedImage, offset, image.size() - offset), Digest::kSha256);
    Bytes buffer = MarkedWithCertificateInside(image, at, signature);
    host::VerifyOutcome outcome = Verify(buffer);
    EXPECT_STATUS(outcome.status, EFI_SECURITY_VIOLATION);
    EXPECT_TRUE(outcome.bufferRestored);
    // The in-place form reads the certificate inside the excluded volume as
    // the 0xFF bytes the default form reads after blanking.
    EXPECT_STATUS(VerifyInPlaceCopy(buffer), EFI_SECURITY_VIOLATION);
  }
  // The same signature as a block of its own verifies: the refusals above
  // come from where the certificate lies.
  Bytes elsewhere =
      Marked(image, SignatureOver(Blanked(image, offset, image.size() - offset), Digest::kSha256));
  EXPECT_STATUS(Verify(elsewhere).status, EFI_SUCCESS);
}

// Where a call ended, as what it consumed shows: a layout refusal takes
// nothing; a call that reached the digests takes the backup and, when the
// SHA-256 attempt fails, a SHA-1 context after the SHA-256 one.
enum class Stage {
  kLayout,       // refused before any memory was taken
  kSha256,       // verified on the SHA-256 attempt: backup, no SHA-1 context
  kBothDigests,  // verified or refused after the SHA-1 attempt
};

struct TamperCase {
  const char *name;
  Bytes (*make)(const Bytes &good);
  EFI_STATUS status;
  Stage stage;
  friend void PrintTo(const TamperCase &c, std::ostream *os) { *os << c.name; }
};

// The good buffer is signed over SHA-1, so it verifies only after the
// fallback.
const TamperCase kTamperCases[] = {
    {"Untouched", [](const Bytes &g) { return g; }, EFI_SUCCESS, Stage::kBothDigests},
    {"ImageByte",
     [](const Bytes &g) {
       Bytes b = g;
       b[17] ^= 1;
       return b;
     },
     EFI_SECURITY_VIOLATION, Stage::kBothDigests},
    // The image is a 8 KiB volume followed by the excluded volume.
    {"LastByteBeforeExcludedVolume",
     [](const Bytes &g) {
       Bytes b = g;
       b[8191] ^= 0x80;
       return b;
     },
     EFI_SECURITY_VIOLATION, Stage::kBothDigests},
    {"LastImageByteInsideExcludedVolume",
     [](const Bytes &g) {
       Bytes b = g;
       b[g.size() - 257] ^= 0x80;
       return b;
     },
     EFI_SUCCESS, Stage::kBothDigests},
    {"SignatureByte",
     [](const Bytes &g) {
       Bytes b = g;
       b[g.size() - 1] ^= 1;
       return b;
     },
     EFI_SECURITY_VIOLATION, Stage::kBothDigests},
    {"SignatureZero",
     [](const Bytes &g) {
       Bytes b = g;
       std::fill(b.end() - 256, b.end(), 0);
       return b;
     },
     EFI_SECURITY_VIOLATION, Stage::kBothDigests},
    {"SignatureAllOnes",
     [](const Bytes &g) {
       Bytes b = g;
       std::fill(b.end() - 256, b.end(), 0xFF);
       return b;
     },
     EFI_SECURITY_VIOLATION, Stage::kBothDigests},
    {"Truncated", [](const Bytes &g) { return Bytes(g.begin(), g.end() - 1); },
     EFI_SECURITY_VIOLATION, Stage::kBothDigests},
    {"OnlySignature", [](const Bytes &g) { return Bytes(g.end() - 256, g.end()); },
     EFI_SECURITY_VIOLATION, Stage::kBothDigests},
    {"ShorterThanASignature", [](const Bytes &g) { return Bytes(g.begin(), g.begin() + 255); },
     EFI_SECURITY_VIOLATION, Stage::kLayout},
    {"MzWithoutBlocks",
     [](const Bytes &g) {
       Bytes b = g;
       b[0] = 'M';
       b[1] = 'Z';
       return b;
     },
     EFI_SECURITY_VIOLATION, Stage::kLayout},
    {"Sha256Signed", [](const Bytes &g) { return g; }, EFI_SUCCESS, Stage::kSha256},
};

class TamperTest : public VerifyServiceTest, public testing::WithParamInterface<TamperCase> {
 protected:
  Bytes Buffer() {
    size_t offset = 0;
    Bytes image = Image(true, &offset);
    Digest signedOver = GetParam().stage == Stage::kSha256 ? Digest::kSha256 : Digest::kSha1;
    Bytes good =
        Plain(image, SignatureOver(Blanked(image, offset, image.size() - offset), signedOver));
    return GetParam().make(good);
  }
};

TEST_P(TamperTest, GivesTheStatusAtItsStageAndRestoresTheBuffer) {
  const Bytes buffer = Buffer();
  test_support::FaultInjector faults(foundation);
  faults.RecordPoolAllocations(true);
  const size_t logged = faults.PoolAllocationLog().size();
  host::VerifyOutcome outcome = Verify(buffer);
  EXPECT_STATUS(outcome.status, GetParam().status);
  EXPECT_TRUE(outcome.bufferRestored);
  const std::vector<uint64_t> &log = faults.PoolAllocationLog();
  const bool sha1Context =
      std::find(log.begin() + std::ptrdiff_t(logged), log.end(), Sha1CtxSize()) != log.end();
  switch (GetParam().stage) {
    case Stage::kLayout:
      EXPECT_EQ(outcome.consumed.pages, 0u);
      EXPECT_EQ(outcome.consumed.poolAllocations, 0u);
      break;
    case Stage::kSha256:
    case Stage::kBothDigests:
      EXPECT_EQ(outcome.consumed.pages, (buffer.size() - 256) / EFI_PAGE_SIZE + 1);
      EXPECT_EQ(sha1Context, GetParam().stage == Stage::kBothDigests);
      break;
  }
}

// The in-place form on the same buffer, mapped read-only so that any write
// faults: the same status, no pages (an ordinary image needs no sweep).
TEST_P(TamperTest, InPlaceGivesTheSameVerdictWithoutWritingOrPages) {
  const Bytes buffer = Buffer();
  host::MemoryUsage before = foundation.Usage();
  EXPECT_STATUS(VerifyReadOnly(buffer), GetParam().status);
  EXPECT_EQ(foundation.Usage().pages, before.pages);
}

INSTANTIATE_TEST_SUITE_P(Buffers, TamperTest, testing::ValuesIn(kTamperCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(VerifyServiceTest, ArgumentChecksComeFirstAndAllocateNothing) {
  host::MemoryUsage before = foundation.Usage();
  EXPECT_STATUS(ppi->VerifyFlashImage(nullptr, 300), EFI_INVALID_PARAMETER);
  UINT8 byte = 0;
  EXPECT_STATUS(ppi->VerifyFlashImage(&byte, 0), EFI_INVALID_PARAMETER);
  Bytes mz(4096, 0);
  mz[0] = 'M';
  mz[1] = 'Z';
  EXPECT_STATUS(Verify(mz).status, EFI_SECURITY_VIOLATION);
  EXPECT_EQ(foundation.AllocationCount(), before.poolAllocations + before.pageAllocations);
}

TEST_F(VerifyServiceTest, MarkedLayoutWith128ByteCertificate) {
  host::PeiFoundation small;
  small.AddVolume(host::VolumeBuilder()
                      .AddFile(host::RawFile(gImageSigningKeyFileGuid, Key(1024).Modulus()))
                      .Build());
  const FLASH_IMAGE_VERIFY_PPI *smallPpi = host::DispatchModule(small);
  ASSERT_NE(smallPpi, nullptr);
  Bytes image = Image(false);
  Bytes buffer = Marked(image, SignatureOver(image, Digest::kSha256, 1024));
  host::VerifyOutcome outcome = host::CallVerify(small, *smallPpi, buffer);
  EXPECT_STATUS(outcome.status, EFI_SUCCESS);
  EXPECT_TRUE(outcome.bufferRestored);
}

TEST(VerifyServiceKey, NoKeyFileGivesTheSearchStatusAndLeavesTheBuffer) {
  host::PeiFoundation foundation;
  foundation.AddVolume(host::VolumeBuilder().AddFile(host::RawFile(kFileA, Bytes(64, 1))).Build());
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  ASSERT_NE(ppi, nullptr);
  size_t offset = 0;
  Bytes image = Image(true, &offset);
  host::VerifyOutcome outcome = host::CallVerify(foundation, *ppi, Plain(image, Bytes(256, 7)));
  EXPECT_STATUS(outcome.status, EFI_NOT_FOUND);
  EXPECT_TRUE(outcome.bufferRestored);
  EXPECT_STATUS(VerifyReadOnly(Plain(image, Bytes(256, 7))), EFI_NOT_FOUND);
  // The layout is decided first: a buffer with no signature region is
  // refused as such, key file or not.
  Bytes tooShort(255, 0x42);
  EXPECT_STATUS(host::CallVerify(foundation, *ppi, tooShort).status, EFI_SECURITY_VIOLATION);
  EXPECT_STATUS(VerifyReadOnly(tooShort), EFI_SECURITY_VIOLATION);
}

// A key inside the caller's excluded volume (the buffer holds the running
// firmware's own volume): both forms read the key before the call blanks
// anything, so they find it as the firmware holds it and verify a
// signature over the blanked image; the in-place form never writes, not
// even here. A key file of any length, an empty one too, is read so.
void KeyInsideTheExcludedVolume(const Bytes &key, EFI_STATUS expected) {
  Bytes volume = host::VolumeBuilder()
                     .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                     .AddFile(host::RawFile(gImageSigningKeyFileGuid, key))
                     .Build();
  Bytes image = volume;
  Bytes buffer = Plain(image, SignatureOver(Blanked(image, 0, image.size()), Digest::kSha256));
  {
    // The foundation's only volume is the one in the caller's buffer.
    host::PeiFoundation foundation;
    ASSERT_NE(host::DispatchModule(foundation), nullptr);
    test_support::ReadOnlyBuffer flash(buffer);
    foundation.AddVolumeInPlace(flash.data(), volume.size());
    EXPECT_STATUS(VerifyInPlace(flash.data(), flash.size()), expected);
  }
  host::PeiFoundation foundation;
  ASSERT_NE(host::DispatchModule(foundation), nullptr);
  Bytes withBackup = buffer;
  foundation.AddVolumeInPlace(withBackup.data(), volume.size());
  EXPECT_STATUS(VerifyWithBackup(withBackup.data(), withBackup.size()), expected);
  EXPECT_EQ(withBackup, buffer);
}

// A key file that ends where the excluded volume begins (the buffer holds
// the firmware's key volume, then its variable store) lies outside it: the
// in-place form verifies without falling back on the default way, and so
// takes no pages.
TEST(VerifyServiceKey, KeyEndingWhereTheExcludedVolumeBeginsIsReadInPlace) {
  const Bytes key = Key(2048).Modulus();
  Bytes keyVolume =
      host::VolumeBuilder().AddFile(host::RawFile(gImageSigningKeyFileGuid, key)).Build();
  // Cut the volume to end with the key file's data.
  const size_t keyEnd = host::kBuiltVolumeHeaderLength + sizeof(EFI_FFS_FILE_HEADER) + key.size();
  keyVolume.resize((keyEnd + 15) / 16 * 16, 0xFF);
  ASSERT_EQ(keyVolume.size(), keyEnd) << "the key file must end on a 16-byte boundary";
  const uint64_t fvLength = keyVolume.size();
  std::memcpy(keyVolume.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), &fvLength, 8);
  Bytes excluded =
      host::VolumeBuilder().AddFile(host::RawFile(gExcludedVolumeFileGuid, {})).Build();
  Bytes image = keyVolume;
  image.insert(image.end(), excluded.begin(), excluded.end());
  Bytes buffer = Plain(
      image, SignatureOver(Blanked(image, keyVolume.size(), excluded.size()), Digest::kSha256));
  host::PeiFoundation foundation;
  ASSERT_NE(host::DispatchModule(foundation), nullptr);
  test_support::ReadOnlyBuffer flash(buffer);
  foundation.AddVolumeInPlace(flash.data(), keyVolume.size());
  const host::MemoryUsage before = foundation.Usage();
  EXPECT_STATUS(VerifyInPlace(flash.data(), flash.size()), EFI_SUCCESS);
  EXPECT_EQ(foundation.Usage().pageAllocations, before.pageAllocations);
}

TEST(VerifyServiceKey, KeyInsideTheExcludedVolumeIsReadBeforeBlankingByBothForms) {
  const struct {
    Bytes key;
    EFI_STATUS status;
  } cases[] = {{Key(2048).Modulus(), EFI_SUCCESS},
               {{}, EFI_SECURITY_VIOLATION},  // zero: refused by the screen
               {{0xC3}, EFI_SECURITY_VIOLATION}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "key of " << c.key.size() << " bytes");
    KeyInsideTheExcludedVolume(c.key, c.status);
  }
}

// A placeholder key file with the primes it is the product of.
struct FactoredPlaceholder {
  std::string name;
  size_t bytes;
  std::vector<test_support::BigInteger> primes;
};

// Two primes of `bits` bits each, the first ones below 2^bits whose p - 1
// is prime to the module's exponent, so that their product fills a unit of
// 2 * bits / 8 bytes.
std::vector<test_support::BigInteger> UnitPrimes(unsigned long bits) {
  std::vector<test_support::BigInteger> primes;
  test_support::BigInteger start;
  mpz_ui_pow_ui(start.get(), 2, bits);
  for (unsigned long below : {64ul, 2048ul}) {
    test_support::BigInteger from = start;
    mpz_sub_ui(from.get(), from.get(), below);
    primes.push_back(test_support::PrimeAbove(from, ModuleExponent()));
  }
  return primes;
}

// Erased flash (every byte 0xFF), a repeated byte, and bytes repeating a
// 64-bit word or a 16-byte unit: products of public primes.
std::vector<FactoredPlaceholder> FactoredPlaceholders() {
  std::vector<FactoredPlaceholder> placeholders;
  for (size_t bytes : {size_t{256}, size_t{128}}) {
    std::vector<test_support::BigInteger> erased = test_support::ErasedModulusPrimes(bytes);
    std::vector<test_support::BigInteger> pattern = {test_support::BigInteger("11")};
    for (const test_support::BigInteger &p : erased) {
      if (mpz_cmp_ui(p.get(), 17) != 0) pattern.push_back(p);  // 0xA5 (2^8k - 1) / 255
    }
    const std::string size = std::to_string(bytes) + "Bytes";
    placeholders.push_back({"Erased" + size, bytes, erased});
    placeholders.push_back({"RepeatedA5" + size, bytes, pattern});
    placeholders.push_back(
        {"RepeatedWord" + size, bytes, test_support::RepeatedUnitPrimes(UnitPrimes(32), 8, bytes)});
    placeholders.push_back({"RepeatedSixteenBytes" + size, bytes,
                            test_support::RepeatedUnitPrimes(UnitPrimes(64), 16, bytes)});
  }
  return placeholders;
}

// Such a key verifies nothing, in either layout and either form, though
// anyone holding its factors signs under it; the buffer comes back as it
// was. (A repeated unit of large primes has no small factor: its repeat
// alone refuses it.)
TEST(VerifyServiceKey, PlaceholderKeyFilesVerifyNothing) {
  int forged = 0;
  for (const FactoredPlaceholder &placeholder : FactoredPlaceholders()) {
    SCOPED_TRACE(placeholder.name);
    const Bytes key = test_support::ModulusOf(placeholder.primes);
    ASSERT_EQ(key.size(), placeholder.bytes);
    host::PeiFoundation foundation;
    foundation.AddVolume(
        host::VolumeBuilder().AddFile(host::RawFile(gImageSigningKeyFileGuid, key)).Build());
    const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
    ASSERT_NE(ppi, nullptr);
    Bytes image = Image(false);
    Bytes digest = host::OpenSslDigest(Digest::kSha256, image.data(), image.size());
    Bytes signature;
    try {
      signature = test_support::SignUnderFactoredModulus(
          placeholder.primes, ModuleExponent(),
          test_support::Type1Block(placeholder.bytes, Digest::kSha256, digest));
    } catch (const std::logic_error &) {
      continue;  // the module's exponent shares a factor with lambda(n): no such forgery
    }
    ++forged;
    std::vector<Bytes> buffers = {Marked(image, signature)};
    if (placeholder.bytes == 256) buffers.push_back(Plain(image, signature));
    for (const Bytes &buffer : buffers) {
      host::VerifyOutcome outcome = host::CallVerify(foundation, *ppi, buffer);
      EXPECT_STATUS(outcome.status, EFI_SECURITY_VIOLATION);
      EXPECT_TRUE(outcome.bufferRestored);
      EXPECT_STATUS(VerifyReadOnly(buffer), EFI_SECURITY_VIOLATION);
    }
  }
  if (forged == 0) GTEST_SKIP() << "the module's exponent leaves no placeholder to forge under";
}

TEST_F(VerifyServiceTest, WithoutBackupPagesNothingIsTouchedAndNothingVerifies) {
  size_t offset = 0;
  Bytes image = Image(true, &offset);
  Bytes good =
      Plain(image, SignatureOver(Blanked(image, offset, image.size() - offset), Digest::kSha256));
  foundation.SetPageBudget(0);  // no page left
  host::MemoryUsage before = foundation.Usage();
  host::VerifyOutcome outcome = Verify(good);
  EXPECT_STATUS(outcome.status, EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(outcome.bufferRestored);
  // The key's copy, read first; no digest, no key record.
  EXPECT_EQ(foundation.Usage().poolAllocations, before.poolAllocations + 1);
}

// The PPI's service is the form the build ships (FIV_HASH_IN_PLACE): in
// place, without pages for an ordinary image, or with its backup.
TEST_F(VerifyServiceTest, TheServiceIsTheBuildsForm) {
  size_t offset = 0;
  Bytes image = Image(true, &offset);
  Bytes buffer =
      Plain(image, SignatureOver(Blanked(image, offset, image.size() - offset), Digest::kSha256));
  host::VerifyOutcome outcome = host::CallVerify(foundation, *ppi, buffer);
  EXPECT_STATUS(outcome.status, EFI_SUCCESS);
  EXPECT_TRUE(outcome.bufferRestored);
  EXPECT_EQ(outcome.consumed.pages, FIV_HASH_IN_PLACE ? 0 : image.size() / EFI_PAGE_SIZE + 1);
}

#if FIV_LEAN
// The lean build's memory per call, with the target's layout (32-bit
// pointers, the 20-byte number record of the IA32 image): an RSA-2048 check
// of a SHA-256-signed image, and a refused one that tries both digests,
// within 6 KiB of pool in 32 allocations and no pages.
TEST_F(VerifyServiceTest, LeanCallsTakeLittlePoolAndNoPages) {
  Bytes image = Image(false);
  Bytes signedImage = Plain(image, SignatureOver(image, Digest::kSha256));
  Bytes refused = signedImage;
  refused[100] ^= 1;
  for (const Bytes *buffer : {&signedImage, &refused}) {
    host::VerifyOutcome outcome = host::CallVerify(foundation, *ppi, *buffer);
    EXPECT_STATUS(outcome.status, buffer == &signedImage ? EFI_SUCCESS : EFI_SECURITY_VIOLATION);
    std::printf("lean call: %llu pool bytes in %llu allocations, %llu pages\n",
                (unsigned long long)outcome.consumed.poolBytes,
                (unsigned long long)outcome.consumed.poolAllocations,
                (unsigned long long)outcome.consumed.pages);
    EXPECT_EQ(outcome.consumed.pages, 0u);
    EXPECT_LE(outcome.consumed.poolAllocations, 32u);
    if (sizeof(void *) == 4) {
      EXPECT_LE(outcome.consumed.poolBytes, 6u * 1024);
    }
  }
}
#endif

TEST_F(VerifyServiceTest, BackupPagesFollowTheImageLength) {
  for (size_t length : {size_t{0}, size_t{4095}, size_t{4096}, size_t{3 * 4096 + 1}}) {
    Bytes buffer(length + 256, 0x11);
    EXPECT_EQ(Verify(buffer).consumed.pages, length / 4096 + 1) << length;
  }
}

TEST_F(VerifyServiceTest, AllocationFailuresNeverGiveAFalseSuccess) {
  size_t offset = 0;
  Bytes image = Image(true, &offset);
  Bytes hashed = Blanked(image, offset, image.size() - offset);
  for (Digest d : {Digest::kSha256, Digest::kSha1}) {
    Bytes good = Plain(image, SignatureOver(hashed, d));
    Bytes tampered = good;
    tampered[3] ^= 1;
    for (const Bytes *buffer : {&good, &tampered}) {
      const EFI_STATUS unhindered = buffer == &good ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
      test_support::WalkFailures<EFI_STATUS>(
          foundation, unhindered,
          [&](test_support::Injector &injector) {
            injector.Arm();
            host::VerifyOutcome outcome = Verify(*buffer);
            EXPECT_TRUE(outcome.bufferRestored);
            return outcome.status;
          },
          [&](EFI_STATUS status) {
            // A SHA-1-signed image may still verify when the failure hit
            // the SHA-256 attempt; nothing else may succeed.
            if (buffer == &good && d == Digest::kSha1) {
              EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_SECURITY_VIOLATION);
            } else {
              EXPECT_STATUS(status, EFI_SECURITY_VIOLATION);
            }
          });
    }
  }
}

// ---- The entry's three paths ----

TEST(PeimEntryTest, FirstCallOnlyRegistersSecondInstalls) {
  host::PeiFoundation foundation;
  host::DispatchResult result = foundation.DispatchPeim(PeimEntry);
  EXPECT_STATUS(result.firstCall, EFI_SUCCESS);
  ASSERT_TRUE(result.secondCall.has_value());
  EXPECT_STATUS(*result.secondCall, EFI_SUCCESS);
  EXPECT_EQ(foundation.InstalledPpiCount(), 1u);
  VOID *ppi = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  ASSERT_STATUS(foundation.LocatePpi(gFlashImageVerifyPpiGuid, 0, &descriptor, &ppi), EFI_SUCCESS);
  EXPECT_EQ(ppi, &mFlashImageVerifyPpi);
  EXPECT_EQ(descriptor->Flags, 0x80000010u);
  EXPECT_EQ(mFlashImageVerifyPpi.VerifyFlashImage, &VerifyFlashImage);
}

TEST(PeimEntryTest, FirstCallFromFlashInstallsNothing) {
  host::PeiFoundation foundation;
  EXPECT_STATUS(PeimEntry(foundation.Services(), foundation.Services()), EFI_SUCCESS);
  EXPECT_EQ(foundation.InstalledPpiCount(), 0u);
}

TEST(PeimEntryTest, FailedRegistrationInstallsAtOnce) {
  host::PeiFoundation foundation;
  foundation.SetShadowMode(host::ShadowMode::kRegistrationFails);
  host::DispatchResult result = foundation.DispatchPeim(PeimEntry);
  EXPECT_STATUS(result.firstCall, EFI_SUCCESS);
  EXPECT_FALSE(result.secondCall.has_value());
  EXPECT_EQ(foundation.InstalledPpiCount(), 1u);
}

// A registration warning is not an error: the module runs from flash and
// waits for its second call. An InstallPpi failure is the entry's result.
TEST(PeimEntryTest, RegistrationWarningWaitsAndInstallFailureIsTheResult) {
  host::PeiFoundation foundation;
  test_support::FaultInjector faults(foundation);
  faults.SetServiceStatus(test_support::Service::kRegisterForShadow, EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_STATUS(PeimEntry(foundation.Services(), foundation.Services()), EFI_SUCCESS);
  EXPECT_EQ(foundation.InstalledPpiCount(), 0u);
  faults.SetServiceStatus(test_support::Service::kRegisterForShadow, EFI_SUCCESS);
  faults.SetServiceStatus(test_support::Service::kInstallPpi, EFI_OUT_OF_RESOURCES);
  host::DispatchResult result = foundation.DispatchPeim(PeimEntry);
  ASSERT_TRUE(result.secondCall.has_value());
  EXPECT_STATUS(*result.secondCall, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(foundation.InstalledPpiCount(), 0u);
}

// Lengths the RSA layer's 32-bit arguments cannot carry never verify (and
// nothing is read: the buffers here are far shorter).
TEST(RsaCheckStep, LengthsBeyondTheRsaLayerNeverVerify) {
  const UINT8 bytes[64] = {};
  EXPECT_STATUS(VerifyRsaSignature(bytes, UINTN{0x80000000u}, bytes, 64, bytes, 32),
                EFI_SECURITY_VIOLATION);
  EXPECT_STATUS(VerifyRsaSignature(bytes, 64, bytes, 64, bytes, 65), EFI_SECURITY_VIOLATION);
  if (sizeof(UINTN) == 8) {
    EXPECT_STATUS(VerifyRsaSignature(bytes, 64, bytes, UINTN(uint64_t{1} << 32), bytes, 32),
                  EFI_SECURITY_VIOLATION);
  }
}

TEST(OneShotDigests, MatchTheEnginesAndReportPoolExhaustion) {
  host::PeiFoundation foundation;
  UINT8 digest[32];
  ASSERT_STATUS(Sha256HashBuffer("abc", 3, digest), EFI_SUCCESS);
  EXPECT_EQ(digest[0], 0xBA);
  ASSERT_STATUS(Sha1HashBuffer("abc", 3, digest), EFI_SUCCESS);
  EXPECT_EQ(digest[0], 0xA9);
  test_support::FaultInjector faults(foundation);
  faults.FailNthAllocation(1);
  std::memset(digest, 0x77, sizeof digest);
  EXPECT_STATUS(Sha256HashBuffer("abc", 3, digest), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(digest[31], 0);  // zeroed before the allocation
  EXPECT_STATUS(Sha256HashBuffer(nullptr, 3, digest), EFI_SECURITY_VIOLATION);
}

}  // namespace
