// SPDX-License-Identifier: BSD-2-Clause-Patent
// Buffers that end at the top of the 32-bit address space, where IA32
// platforms map their flash and where a verify in place is most useful:
// both layouts, both forms, the excluded volume last in the image, and a
// key file inside that volume. One past such a buffer's last byte is
// address 0, so any end pointer the module formed would wrap.
//
// A 64-bit kernel keeps a -m32 process out of the top 8 KiB; under
// qemu-i386 the last page can be mapped, and FIV_TOP_PAGE_REQUIRED=1 (set by
// the test that runs this program there) makes anything less a failure.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Verify/VerifySteps.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;
using host::Digest;

static_assert(sizeof(void *) == 4, "the top of the 32-bit address space");

const host::RsaKey &Key(int bits) {
  static std::map<int, host::RsaKey> keys;
  auto it = keys.find(bits);
  if (it == keys.end())
    it = keys.emplace(bits, host::RsaKey::Generate(bits, host::ModuleExponent())).first;
  return it->second;
}

// A mapping whose last byte is the highest the process can map: the top of
// the address space where it can be had (qemu-i386), else 8 KiB below it.
class TopMapping {
 public:
  explicit TopMapping(size_t bytes) : size_((bytes + 4095) / 4096 * 4096) {
    // The very top (qemu-i386 maps it), then as near it as a 64-bit kernel
    // lets a -m32 process map: below its guard page, else below the stack,
    // which lies at a random place in the last few megabytes.
    for (uint64_t top :
         {uint64_t{1} << 32, (uint64_t{1} << 32) - 8192, (uint64_t{1} << 32) - (uint64_t{64} << 20),
          (uint64_t{1} << 32) - (uint64_t{256} << 20)}) {
      void *want = reinterpret_cast<void *>(uintptr_t(top - size_));
      void *got = mmap(want, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (got == want) {
        base_ = static_cast<uint8_t *>(got);
        top_ = top;
        return;
      }
      if (got != MAP_FAILED) munmap(got, size_);
    }
  }
  ~TopMapping() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  bool Mapped() const { return base_ != nullptr; }
  bool AtTheTop() const { return top_ == uint64_t{1} << 32; }
  // The buffer copied so that its last byte is the mapping's last.
  uint8_t *Place(const Bytes &buffer) {
    uint8_t *at = base_ + size_ - buffer.size();
    std::memcpy(at, buffer.data(), buffer.size());
    return at;
  }
  void ReadOnly() { mprotect(base_, size_, PROT_READ); }

 private:
  size_t size_;
  uint8_t *base_ = nullptr;
  uint64_t top_ = 0;
};

// The code volume, then the excluded volume (with `inExcluded` among its
// files) last.
struct Image {
  Bytes bytes;
  size_t excludedOffset = 0;
};

Image MakeImage(const Bytes &keyInExcluded = {}) {
  const EFI_GUID code = host::MakeGuid(0xC0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
  Image image;
  image.bytes = host::VolumeBuilder().AddFile(host::RawFile(code, Bytes(6000, 0x3C))).Build();
  host::VolumeBuilder excluded;
  excluded.AddFile(host::RawFile(gExcludedVolumeFileGuid, {}));
  if (!keyInExcluded.empty()) {
    excluded.AddFile(host::RawFile(gImageSigningKeyFileGuid, keyInExcluded));
  }
  excluded.AddFile(host::RawFile(code, Bytes(700, 0x7E)));
  Bytes second = excluded.Build();
  image.excludedOffset = image.bytes.size();
  image.bytes.insert(image.bytes.end(), second.begin(), second.end());
  return image;
}

Bytes SignatureOf(const Image &image, int bits) {
  Bytes hashed = image.bytes;
  std::fill(hashed.begin() + std::ptrdiff_t(image.excludedOffset), hashed.end(), 0xFF);
  Bytes digest = host::OpenSslDigest(Digest::kSha256, hashed.data(), hashed.size());
  return Key(bits).SignDigest(Digest::kSha256, digest, host::Payload::kDigestInfo);
}

// Plain: the image, then its signature. Marked: "MZ", the certificate
// block, then the image block, so that the image region ends the buffer.
enum class Layout { kPlain, kMarked };

Bytes Signed(const Image &image, const Bytes &signature, Layout layout) {
  if (layout == Layout::kPlain) {
    Bytes out = image.bytes;
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
  }
  Bytes out = {'M', 'Z'};
  out.resize(64, 0);
  auto block = [&out](const CHAR8 *marker, const Bytes &data) {
    MARKED_BLOCK_HEADER h;
    std::memcpy(h.Marker, marker, sizeof h.Marker);
    h.AreaSize = h.DataLength = UINT32(data.size());
    const auto *p = reinterpret_cast<const uint8_t *>(&h);
    out.insert(out.end(), p, p + sizeof h);
    out.insert(out.end(), data.begin(), data.end());
  };
  block(gCertificateBlockMarker, signature);
  block(gImageBlockMarker, image.bytes);
  return out;
}

// Where the image region starts in a buffer that Signed made.
size_t ImageAt(Layout layout, const Bytes &buffer, const Image &image) {
  return layout == Layout::kPlain ? 0 : buffer.size() - image.bytes.size();
}

enum class Form { kWithBackup, kInPlace };

EFI_STATUS Verify(Form form, uint8_t *buffer, size_t size) {
  return form == Form::kInPlace ? VerifyInPlace(buffer, size) : VerifyWithBackup(buffer, size);
}

struct TopCase {
  const char *name;
  Layout layout;
  Form form;
  int bits;
};

constexpr TopCase kCases[] = {
    {"PlainWithBackup", Layout::kPlain, Form::kWithBackup, 2048},
    {"PlainInPlace", Layout::kPlain, Form::kInPlace, 2048},
    {"MarkedWithBackup", Layout::kMarked, Form::kWithBackup, 2048},
    {"MarkedInPlace", Layout::kMarked, Form::kInPlace, 2048},
    {"Marked1024InPlace", Layout::kMarked, Form::kInPlace, 1024},
};

class TopOfMemoryTest : public testing::TestWithParam<TopCase> {
 protected:
  void SetUp() override {
    const char *required = std::getenv("FIV_TOP_PAGE_REQUIRED");
    topRequired_ = required != nullptr && std::string(required) == "1";
  }
  // Skips, or fails where the top page is required, when the mapping is
  // not where this test needs it.
  bool Usable(const TopMapping &mapping) {
    if (!mapping.Mapped()) {
      ADD_FAILURE() << "no mapping at the top of the address space";
      return false;
    }
    if (topRequired_) {
      EXPECT_TRUE(mapping.AtTheTop()) << "the last page could not be mapped";
    }
    return true;
  }
  bool topRequired_ = false;
};

TEST_P(TopOfMemoryTest, SignedBufferEndingAtTheTopVerifiesAndComesBack) {
  host::PeiFoundation foundation;
  foundation.AddVolume(
      host::VolumeBuilder()
          .AddFile(host::RawFile(gImageSigningKeyFileGuid, Key(GetParam().bits).Modulus()))
          .Build());
  ASSERT_NE(host::DispatchModule(foundation), nullptr);
  const Image image = MakeImage();
  const Bytes good = Signed(image, SignatureOf(image, GetParam().bits), GetParam().layout);
  Bytes tampered = good;
  tampered[ImageAt(GetParam().layout, good, image) + 100] ^= 1;  // a byte of the code volume
  for (const Bytes *buffer : {&good, static_cast<const Bytes *>(&tampered)}) {
    TopMapping mapping(buffer->size());
    if (!Usable(mapping)) return;
    uint8_t *at = mapping.Place(*buffer);
    if (GetParam().form == Form::kInPlace) mapping.ReadOnly();  // any write faults
    EXPECT_STATUS(Verify(GetParam().form, at, buffer->size()),
                  buffer == &good ? EFI_SUCCESS : EFI_SECURITY_VIOLATION);
    EXPECT_EQ(std::memcmp(at, buffer->data(), buffer->size()), 0);
  }
}

// The key inside the excluded volume at the top of memory: both forms read
// it before anything is blanked, as the firmware holds it, and verify the
// signature over the blanked image; the in-place form writes nothing.
TEST_P(TopOfMemoryTest, KeyInsideTheExcludedVolumeAtTheTopIsReadBeforeBlanking) {
  const Image image = MakeImage(Key(GetParam().bits).Modulus());
  const Bytes buffer = Signed(image, SignatureOf(image, GetParam().bits), GetParam().layout);
  TopMapping mapping(buffer.size());
  if (!Usable(mapping)) return;
  uint8_t *at = mapping.Place(buffer);
  const size_t imageAt = ImageAt(GetParam().layout, buffer, image);
  host::PeiFoundation foundation;
  ASSERT_NE(host::DispatchModule(foundation), nullptr);
  foundation.AddVolumeInPlace(at + imageAt + image.excludedOffset,
                              image.bytes.size() - image.excludedOffset);
  if (GetParam().form == Form::kInPlace) mapping.ReadOnly();  // any write faults
  EXPECT_STATUS(Verify(GetParam().form, at, buffer.size()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(at, buffer.data(), buffer.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Buffers, TopOfMemoryTest, testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
