// What flashtool does with images, on the module's own functions: the
// bytes the module hashes, the two signed layouts, the excluded volume the
// module will blank, and key files for the running firmware.
#ifndef TOOLS_FLASHTOOL_IMAGESIGNER_H_
#define TOOLS_FLASHTOOL_IMAGESIGNER_H_

#include <optional>
#include <string>

#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"

namespace flashtool {

using host::Bytes;

enum class Layout { kPlain, kMarked };
enum class KeyFormat { kRaw, kFfs, kFv };

struct SignOptions {
  host::Digest digest = host::Digest::kSha256;
  host::Payload payload = host::Payload::kDigestInfo;
  Layout layout = Layout::kPlain;
  std::optional<Bytes> container;  // marked layout: an existing "MZ" file
};

// The image region as the module hashes it: the excluded volume, as the
// module's own scan locates it, filled with 0xFF.
Bytes HashedBytes(const Bytes &image);

// The signed buffer. Throws std::runtime_error with the reason when the key
// does not fit the layout (plain: 256-byte signatures; marked: 256 or 128),
// a plain image begins with "MZ", the container is not an "MZ" file or
// holds a block marker, or the module would not find the blocks written.
Bytes SignImage(const Bytes &image, const host::RsaKey &key, const SignOptions &options);

// Where the module's layout step puts the two regions.
struct LayoutReport {
  EFI_STATUS status = EFI_SUCCESS;
  bool marked = false;
  size_t imageOffset = 0, imageLength = 0, signatureOffset = 0, signatureLength = 0;
  std::string reason;  // why the buffer is refused
};
LayoutReport ResolveLayout(const Bytes &buffer);

// The volume the module would blank in `region`, if any, located by the
// module's own scan: its offset in the region and its FvLength.
struct ExcludedVolume {
  size_t offset = 0, length = 0;
};
std::optional<ExcludedVolume> FindExcludedVolume(const Bytes &region);

// The key's modulus for the running firmware: bare big-endian bytes, a RAW
// FFS file named gImageSigningKeyFileGuid, or a firmware volume holding it.
Bytes KeyFile(const Bytes &modulus, KeyFormat format);

// A small sample firmware image: a PEI volume, a DXE volume and a variable
// store volume marked as excluded (offset returned through `excluded`).
Bytes SampleFirmwareImage(ExcludedVolume *excluded);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_IMAGESIGNER_H_
