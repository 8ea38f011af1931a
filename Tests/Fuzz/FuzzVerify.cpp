// SPDX-License-Identifier: BSD-2-Clause-Patent
// VerifyFlashImage end to end on our PEI foundation, with a fixed key in its
// volumes. Two kinds of input:
//   byte 0 even: the rest is a buffer handed to the service as it is;
//   byte 0 odd:  byte 1 chooses layout, digest and payload, a 16-bit length
//                and that many image bytes follow; the harness signs the
//                image with the key, then applies the remaining bytes as
//                edits (16-bit position, xor value) to the signed buffer.
// Never a crash; the caller's buffer always restored; EFI_SUCCESS only when
// the bytes the module hashed are, digest for digest, the signed ones; the
// same verdict from both hash kernels (the SHA extensions where the
// processor has them, then the portable ones with SSE off); and the same
// verdict from the in-place form, which leaves the buffer as it was.
#include <openssl/evp.h>

#include "Host/HostControlRegisters.h"
#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Peim/Guids.h"
#include "Peim/Verify/VerifySteps.h"
#include "Tests/Fuzz/FuzzSupport.h"
#include "Tools/flashtool/ImageSigner.h"

namespace {

using host::ModuleExponent;

const host::RsaKey &Key() {
  static host::RsaKey key = host::RsaKey::Generate(2048, ModuleExponent());
  return key;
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader reader(data, size);
  const bool construct = reader.Byte() & 1;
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
  host::Bytes untouched = buffer;
  EFI_STATUS inPlace =
      VerifyInPlace(untouched.empty() ? nullptr : untouched.data(), untouched.size());
  fuzz::Check(inPlace == outcome.status, "the in-place form gives another verdict");
  fuzz::Check(untouched == buffer, "the in-place form wrote to the buffer");
  if (outcome.status == EFI_SUCCESS) {
    fuzz::Check(construct, "an unsigned buffer verified");
    host::Bytes now256, now1;
    fuzz::Check(HashedDigests(buffer, &now256, &now1), "verified buffer has no layout");
    fuzz::Check(now256 == signedDigest256 || now1 == signedDigest1,
                "changed signed bytes verified");
  }
  return 0;
}
