// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/ImageShape.h"

#include <algorithm>
#include <cstring>

#include "Host/PeiFoundation.h"
#include "Peim/Layout/SignedImageLayout.h"

namespace flashtool {
namespace {

// Walks the top-level firmware volumes of a buffer from front to back and sorts the buffer by how
// they lie against its last 256 bytes. ClassifyPlain drives the walk: NextVolume hands it one
// valid volume at a time, each search resumes where the last volume ended, and Uniform judges the
// trailing bytes once no volume reaches into them. No signature is verified here, so kSignedShape
// speaks of structure only.
constexpr size_t kSignatureAt = offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature);

// The next firmware volume at or after `from` whose header is whole and
// checksums to zero, with an FvLength inside the buffer; volumes start on
// 8-byte boundaries.
bool NextVolume(const uint8_t *buffer, size_t size, size_t from, size_t *start, uint64_t *end) {
  // Clamping keeps the pointer inside the buffer; a start past the end leaves an empty search.
  const uint8_t *at = buffer + std::min(size, from + kSignatureAt);
  while ((at = static_cast<const uint8_t *>(::memmem(at, size_t(buffer + size - at), "_FVH", 4))) !=
         nullptr) {
    const size_t found = size_t(at - buffer);
    ++at;
    // A signature at 0x68 puts the volume at 0x40; one at 0x6A would put it at 0x42, which is
    // refused.
    if ((found - kSignatureAt) % 8 != 0) continue;
    const size_t candidate = found - kSignatureAt;
    EFI_FIRMWARE_VOLUME_HEADER header;
    if (candidate + sizeof header > size) continue;
    std::memcpy(&header, buffer + candidate, sizeof header);
    // HeaderLength is bounded before the checksum reads that many bytes, and FvLength is compared
    // with the space left, so a huge value cannot wrap a sum.
    if (header.HeaderLength < sizeof header || candidate + header.HeaderLength > size ||
        header.FvLength < header.HeaderLength || header.FvLength > size - candidate ||
        host::VolumeHeaderChecksum(buffer + candidate, header.HeaderLength) != 0) {
      continue;
    }
    *start = candidate;
    *end = candidate + header.FvLength;
    return true;
  }
  return false;
}

bool Uniform(const uint8_t *bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [&](uint8_t b) { return b == bytes[0]; });
}

}  // namespace

PlainShapeReport ClassifyPlain(const uint8_t *buffer, size_t size) {
  PlainShapeReport report;
  if (size < PLAIN_SIGNATURE_SIZE) return report;
  const size_t signatureAt = size - PLAIN_SIGNATURE_SIZE;
  bool anyVolume = false;
  size_t start = 0;
  uint64_t end = 0;
  // Volumes in the top level, one after another: a volume inside another
  // one ends where its outer one does or before.
  for (size_t from = 0; NextVolume(buffer, size, from, &start, &end); from = size_t(end)) {
    // This volume lies wholly in the last 256 bytes, and later ones start further on.
    if (start >= signatureAt) break;
    anyVolume = true;
    if (end > signatureAt) {
      report.shape = PlainShape::kVolumeAcrossEnd;
      report.volumeAt = start;
      report.why = "the last 256 bytes lie inside the firmware volume at offset " +
                   std::to_string(start) + ": this looks like an unsigned image";
      return report;
    }
    if (end == signatureAt) report.volumeEndsAt = start;
  }
  if (!anyVolume) {
    report.why = "no firmware volume before the last 256 bytes: this is no signed firmware image";
    return report;
  }
  if (Uniform(buffer + signatureAt, PLAIN_SIGNATURE_SIZE)) {
    report.shape = PlainShape::kUniformEnd;
    report.why =
        "the last 256 bytes are one repeated byte (padding, or the placeholder of "
        "flashtool digest): no signature is in place";
    return report;
  }
  report.shape = PlainShape::kSignedShape;
  return report;
}

}  // namespace flashtool
