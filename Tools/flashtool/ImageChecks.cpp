// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/ImageChecks.h"

#include <algorithm>
#include <iostream>

#include "Peim/Layout/SignedImageLayout.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageShape.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/LayoutOptions.h"
#include "Tools/flashtool/ModuleOnHost.h"

namespace flashtool {

// Guards signing against images that would give a useless or doubled signature, and turns layout
// and verification results into words and report fields. The refusal runs from the absolute to the
// costly: the marker check that force cannot lift, then emptiness, then structure, then a real
// verification under the caller's key. The other functions work on a LayoutReport resolved
// beforehand and read the buffer at its offsets, so a caller must have a successful layout before
// asking whether a buffer looks signed. Nothing is kept between calls.
void RefuseSurprisingImage(const uint8_t *image, size_t size, const std::string &path,
                           const SignOptions &options, const host::RsaKey *key, bool force) {
  if (options.layout == Layout::kMarked && ContainsBlockMarker(image, size)) {
    throw FileError(path,
                    "the image already holds a block marker of the marked layout, so the module "
                    "would read that block, not the one written: it cannot be signed in the marked "
                    "layout (--force does not change this)",
                    "image");
  }
  if (force) return;
  if (size == 0) throw FileError(path, "the image is empty (--force signs it anyway)", "image");
  // A plain signature takes 256 bytes, so an image of 256 or fewer cannot hold content and a
  // signature as well. The test also keeps ClassifyPlain within its minimum size.
  if (options.layout != Layout::kPlain || size <= PLAIN_SIGNATURE_SIZE) return;
  PlainShapeReport shape = ClassifyPlain(image, size);
  // Structure alone refuses only when a volume ends exactly at size - 256: in an image of 0x10100
  // bytes, one ending at 0x10000. A signed shape without such a volume goes on to the key check.
  if (shape.shape == PlainShape::kSignedShape && shape.volumeEndsAt) {
    throw FileError(path,
                    "the image looks signed already: a firmware volume ends where its last 256 "
                    "bytes begin, and they are no padding; signing it would append a second "
                    "signature (--force signs it anyway)",
                    "image");
  }
  // Structure alone does not tell: a signature this key verifies does.
  if (key != nullptr && shape.shape != PlainShape::kVolumeAcrossEnd) {
    KeyedModule module(*key);
    if (VerifyReadOnly(image, size) == EFI_SUCCESS) {
      throw FileError(
          path,
          "the image already carries a signature this key verifies; signing it again would "
          "append a second one (--force signs it anyway)",
          "image");
    }
  }
}

std::optional<std::string> WhyNotSigned(const uint8_t *buffer, size_t size,
                                        const LayoutReport &layout) {
  // Plain buffers have no block headers to consult, so the verdict and its wording come from
  // ClassifyPlain, which needs the 256 bytes a resolved plain layout guarantees.
  if (!layout.marked) {
    PlainShapeReport shape = ClassifyPlain(buffer, size);
    if (shape.shape != PlainShape::kSignedShape) return shape.why;
    return std::nullopt;
  }
  const uint8_t *signature = buffer + layout.signatureOffset;
  if (std::all_of(signature, signature + layout.signatureLength,
                  [&](uint8_t b) { return b == signature[0]; })) {
    return "the signature region is one repeated byte (the placeholder of flashtool digest): no "
           "signature is in place";
  }
  return std::nullopt;
}

// Reports the first cause that applies, in an order where each later explanation presumes the
// earlier ones are ruled out: a key file exists, the layout resolves, the modulus is usable,
// memory sufficed. What remains is put down to the signature.
std::string WhyRefused(EFI_STATUS status, const LayoutReport &layout,
                       const std::optional<Bytes> &keyFile) {
  if (!keyFile) {
    return "no key file: the firmware holds no RAW file named gImageSigningKeyFileGuid that the "
           "module can read";
  }
  if (layout.status != EFI_SUCCESS) return "layout: the buffer " + layout.reason;
  if (std::string problem = ModulusProblem(*keyFile); !problem.empty()) {
    return "key file: " + problem;
  }
  if (status == EFI_OUT_OF_RESOURCES) return "the module ran out of PEI memory";
  return "signature: it does not verify under the key (a changed signed byte, another key, or a "
         "digest other than SHA-256 and SHA-1)";
}

void AddLayout(Report &report, const LayoutReport &layout) {
  report.Add("layout", "layout", layout.marked ? "marked" : "plain")
      .Add("image_region", "image region", Extent(layout.imageOffset, layout.imageLength))
      .Add("signature_region", "signature region",
           Extent(layout.signatureOffset, layout.signatureLength));
}

void AddExcludedVolume(Report &report, const std::optional<ExcludedVolume> &excluded) {
  if (excluded) {
    // The offset counts from the image region, not the buffer. In a marked buffer whose image
    // starts at 88 (0x58), a volume reported at 0x1000 lies at 0x1058.
    report.Add("excluded_volume", "excluded volume (hashed as 0xFF, offset in the image region)",
               Extent(excluded->offset, excluded->length));
  } else {
    report.Add("excluded_volume", "excluded volume", Absent{});
  }
}

}  // namespace flashtool

namespace flashtool {

// Goes to standard error, so the warning never mixes with output bytes sent to standard output. It
// only warns; signing continues.
void WarnOfSha1(const SignOptions &options) {
  if (options.digest == host::Digest::kSha1) {
    std::cerr << "flashtool: warning: SHA-1 is broken for collisions: a signer made to sign one "
                 "image of a chosen-prefix pair has signed the other too; sign with SHA-256 "
                 "unless the field needs SHA-1\n";
  }
}

}  // namespace flashtool
