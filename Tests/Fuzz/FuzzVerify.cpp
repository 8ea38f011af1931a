// SPDX-License-Identifier: BSD-2-Clause-Patent
// VerifyFlashImage end to end on our PEI foundation, with a fixed key in its
// volumes. Three kinds of input:
//   byte 0 even:       the rest is a buffer handed to the service as it is;
//   byte 0 1 (mod 4):  byte 1 chooses layout, digest and payload, a 16-bit
//                      length and that many image bytes follow; the harness
//                      signs the image with the key, then applies the
//                      remaining bytes as edits (16-bit position, xor
//                      value) to the signed buffer;
//   byte 0 3 (mod 4):  the rest chooses an image that holds the running
//                      firmware's own volumes (RunningFirmwareImage.h),
//                      which are published where they lie, signed with the
//                      platform's key or another; both forms must give the
//                      verdict of the key the untouched buffer holds.
// Never a crash; the caller's buffer always restored; EFI_SUCCESS only when
// the bytes the module hashed are, digest for digest, the signed ones; the
// same verdict from both hash kernels (the SHA extensions where the
// processor has them, then the portable ones with SSE off); and the same
// verdict from the in-place form, on a read-only copy (a write faults).
#include <openssl/evp.h>

#include "Host/HostControlRegisters.h"
#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Peim/Guids.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tests/Fuzz/FuzzSupport.h"
#include "Tests/Support/ReadOnlyBuffer.h"
#include "Tests/Support/RunningFirmwareImage.h"
#include "Tools/flashtool/ImageSigner.h"

namespace {

using host::ModuleExponent;

const host::RsaKey &Key() {
  static host::RsaKey key = host::RsaKey::Generate(2048, ModuleExponent());
  return key;
}

const host::RsaKey &OtherKey() {
  static host::RsaKey key = host::RsaKey::Generate(2048, ModuleExponent());
  return key;
}

// A foundation with the module dispatched and the image's volumes published
// where they lie in `bytes`.
struct Firmware {
  Firmware(uint8_t *bytes, const test_support::RunningFirmwareImage &image) {
    fuzz::Check(host::DispatchModule(foundation) != nullptr, "the module did not install its PPI");
    for (const test_support::PublishedVolume &v : image.volumes) {
      foundation.AddVolumeInPlace(bytes + v.offset, v.length);
    }
  }
  host::PeiFoundation foundation;
};

// The key the search finds in `buffer`, as handed over, leading zeros
// dropped; empty without one.
std::optional<host::Bytes> KeyFound(host::Bytes buffer,
                                    const test_support::RunningFirmwareImage &image) {
  Firmware firmware(buffer.data(), image);
  const UINT8 *key = nullptr;
  UINTN length = 0;
  if (FindSigningKeyFile(&key, &length) != EFI_SUCCESS) return std::nullopt;
  while (length > 0 && *key == 0) ++key, --length;
  return host::Bytes(key, key + length);
}

int RunningFirmwareInBuffer(fuzz::Reader &reader) {
  const host::RsaKey &signer = reader.Byte() & 1 ? OtherKey() : Key();
  const test_support::RunningFirmwareImage image = test_support::GeneratedImage(
      [&reader] { return reader.Byte(); }, Key().Modulus(), OtherKey().Modulus());
  host::Bytes buffer;
  try {
    buffer = flashtool::SignImage(image.image, signer, flashtool::SignOptions());
  } catch (const std::runtime_error &) {
    return 0;
  }
  const std::optional<host::Bytes> key = KeyFound(buffer, image);
  const EFI_STATUS deserved = !key                       ? EFI_NOT_FOUND
                              : *key == signer.Modulus() ? EFI_SUCCESS
                                                         : EFI_SECURITY_VIOLATION;
  host::Bytes copy = buffer;
  {
    Firmware firmware(copy.data(), image);
    fuzz::Check(VerifyWithBackup(copy.data(), copy.size()) == deserved,
                "the default form checked against another key than the buffer holds");
  }
  fuzz::Check(copy == buffer, "the caller's buffer was not restored");
  test_support::ReadOnlyBuffer flash(buffer);  // a write would fault
  Firmware firmware(flash.data(), image);
  fuzz::Check(VerifyInPlace(flash.data(), flash.size()) == deserved,
              "the in-place form checked against another key than the buffer holds");
  return 0;
}

// The digests of what the module hashes in `buffer`: its image region with
// the excluded volume blanked, found by the module's own functions.
bool HashedDigests(const host::Bytes &buffer, host::Bytes *sha256, host::Bytes *sha1) {
  flashtool::LayoutReport layout = flashtool::ResolveLayout(buffer);
  if (layout.status != EFI_SUCCESS) return false;
  host::Bytes region(buffer.begin() + std::ptrdiff_t(layout.imageOffset),
                     buffer.begin() + std::ptrdiff_t(layout.imageOffset + layout.imageLength));
  host::Bytes hashed = flashtool::HashedBytes(region);
  *sha256 = host::OpenSslDigest(host::Digest::kSha256, hashed.data(), hashed.size());
  *sha1 = host::OpenSslDigest(host::Digest::kSha1, hashed.data(), hashed.size());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Key();
  OtherKey();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader reader(data, size);
  const uint8_t kind = reader.Byte();
  if ((kind & 3) == 3) return RunningFirmwareInBuffer(reader);
  const bool construct = kind & 1;
  host::Bytes buffer, signedDigest256, signedDigest1;
  if (!construct) {
    buffer = reader.Rest();
  } else {
    uint8_t choice = reader.Byte();
    flashtool::SignOptions options;
    options.layout = choice & 1 ? flashtool::Layout::kMarked : flashtool::Layout::kPlain;
    options.digest = choice & 2 ? host::Digest::kSha1 : host::Digest::kSha256;
    options.payload = choice & 4 ? host::Payload::kBare : host::Payload::kDigestInfo;
    host::Bytes image = reader.Bytes(reader.U16() % 16384);
    try {
      buffer = flashtool::SignImage(image, Key(), options);
    } catch (const std::runtime_error &) {
      return 0;  // an image the signer refuses (a marker inside, "MZ" start)
    }
    if (!HashedDigests(buffer, &signedDigest256, &signedDigest1))
      fuzz::Fail("signed buffer has no layout");
    for (int edits = 0; edits < 8 && !reader.Empty(); ++edits) {
      size_t position = reader.U16() % buffer.size();
      buffer[position] ^= reader.Byte() | 1;
    }
  }

  host::PeiFoundation foundation;
  foundation.AddVolume(flashtool::KeyFile(Key().Modulus(), flashtool::KeyFormat::kFv));
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  fuzz::Check(ppi != nullptr, "the module did not install its PPI");
  host::VerifyOutcome outcome = host::CallVerify(foundation, *ppi, buffer);
  fuzz::Check(outcome.bufferRestored, "the caller's buffer was not restored");
  {
    host::XmmDisabled portable;
    host::VerifyOutcome again = host::CallVerify(foundation, *ppi, buffer);
    fuzz::Check(again.status == outcome.status, "the hash kernels disagree");
    fuzz::Check(again.bufferRestored, "the caller's buffer was not restored (portable kernels)");
  }
  {
    // Read-only, as flash is: a write would fault.
    test_support::ReadOnlyBuffer flash(buffer);
    EFI_STATUS inPlace = VerifyInPlace(flash.data(), flash.size());
    fuzz::Check(inPlace == outcome.status, "the in-place form gives another verdict");
  }
  if (outcome.status == EFI_SUCCESS) {
    fuzz::Check(construct, "an unsigned buffer verified");
    host::Bytes now256, now1;
    fuzz::Check(HashedDigests(buffer, &now256, &now1), "verified buffer has no layout");
    fuzz::Check(now256 == signedDigest256 || now1 == signedDigest1,
                "changed signed bytes verified");
  }
  return 0;
}
