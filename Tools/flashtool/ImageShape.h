// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whether a plain-layout buffer looks signed, from its structure alone: the
// firmware volumes in it (valid headers, checksums included) and what its
// last 256 bytes are. inspect reports it, and sign refuses to sign again
// what looks signed already.
#ifndef TOOLS_FLASHTOOL_IMAGESHAPE_H_
#define TOOLS_FLASHTOOL_IMAGESHAPE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace flashtool {

enum class PlainShape {
  kNoVolume,         // no firmware volume in the region before the last 256 bytes
  kVolumeAcrossEnd,  // a volume runs into the last 256 bytes: an unsigned image
  kUniformEnd,       // the last 256 bytes are one repeated byte: padding or a placeholder
  kSignedShape,      // volumes, none into the last 256 bytes, which vary: looks signed
};

struct PlainShapeReport {
  PlainShape shape = PlainShape::kNoVolume;
  size_t volumeAt = 0;                 // kVolumeAcrossEnd: the volume's offset
  std::optional<size_t> volumeEndsAt;  // a volume ending exactly where the last 256 bytes begin
  std::string why;                     // for people, when it does not look signed
};

// The shape of `size` bytes read as the plain layout (at least 256 bytes).
PlainShapeReport ClassifyPlain(const uint8_t *buffer, size_t size);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_IMAGESHAPE_H_
