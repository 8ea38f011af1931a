// SPDX-License-Identifier: BSD-2-Clause-Patent
// Images that hold the running firmware's own volumes, as a firmware image
// verified where it also runs does: volumes with the platform's key file,
// with another key's, or with none, files before the key file, and an
// excluded volume placed over them (over a key volume's header, a file
// header before the key file, or as the data of a checksummed file before
// it). The tests and the verify fuzzer publish the volumes where they lie
// in the buffer, as a caller that installed them before calling the
// service would, and check that no choice of excluded volume changes which
// key the service checks against.
#ifndef TESTS_SUPPORT_RUNNINGFIRMWAREIMAGE_H_
#define TESTS_SUPPORT_RUNNINGFIRMWAREIMAGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Host/VolumeBuilder.h"

namespace test_support {

// One of the running firmware's volumes inside the image.
struct PublishedVolume {
  size_t offset;
  size_t length;
};

struct RunningFirmwareImage {
  host::Bytes image;                     // the image region
  std::vector<PublishedVolume> volumes;  // in the order the key search walks them
};

// Where an excluded volume overlaps the platform's key volume, the first
// one: the shapes in which blanking before the key search would hide the
// platform's key and expose the other key, in a second volume behind it.
enum class ExcludedOverlap {
  kKeyVolumeHeader,      // a volume of its own before it, reaching into its header
  kFileHeaderBeforeKey,  // inside a file's data, reaching over the next file's header
  kChecksummedFileData,  // the whole data of a checksummed file before the key file
};
RunningFirmwareImage OverlappingImage(ExcludedOverlap overlap, const host::Bytes &platformKey,
                                      const host::Bytes &otherKey);

// An image of that kind chosen by `next` (a byte at a time; zeros once the
// choices run out): one to three volumes, each with the platform's key,
// the other key or none, after up to two files, checksummed or not; and
// an excluded volume as a volume of its own (published or not) or as a
// file's data, its FvLength reaching up to 4 KiB past its own bytes.
RunningFirmwareImage GeneratedImage(const std::function<uint8_t()> &next,
                                    const host::Bytes &platformKey, const host::Bytes &otherKey);

// The image as a signer hashes it: its excluded volume, as the module's
// scan finds it, filled with 0xFF.
host::Bytes Blanked(const host::Bytes &image);

}  // namespace test_support

#endif  // TESTS_SUPPORT_RUNNINGFIRMWAREIMAGE_H_
