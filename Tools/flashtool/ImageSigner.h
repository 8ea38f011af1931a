// SPDX-License-Identifier: BSD-2-Clause-Patent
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

class AtomicFile;

// The image region as the module hashes it: the excluded volume, as the
// module's own scan locates it, filled with 0xFF.
Bytes HashedBytes(const Bytes &image);

// The signed buffer. Throws std::runtime_error with the reason when the key
// does not fit the layout (plain: 256-byte signatures; marked: 256 or 128),
// a plain image begins with "MZ", the container is not an "MZ" file or
// holds a block marker, or the module would not find the blocks written.
Bytes SignImage(const Bytes &image, const host::RsaKey &key, const SignOptions &options);

// ---- Signing in two steps, for keys behind a signing service ----

// The buffer SignImage would write, with the signature region filled with
// zeros: the image and a 256-byte placeholder (plain), or the container and
// the two blocks (marked). `signatureSize` is the key's modulus in bytes.
// Throws as SignImage does.
Bytes PrepareImage(const Bytes &image, size_t signatureSize, const SignOptions &options);

// What the key must sign for `image`: the digest of the hashed bytes (the
// excluded volume as 0xFF), and the block that PKCS#1 v1.5 signing pads,
// the DER DigestInfo of the digest's algorithm followed by the digest (or
// the bare digest for Payload::kBare). `openssl pkeyutl -sign` over
// `block` makes the signature; a service that takes a digest and its
// algorithm signs `digest`.
struct ToBeSigned {
  Bytes digest;
  Bytes block;
};
ToBeSigned MakeToBeSigned(const Bytes &image, const SignOptions &options);

// Puts `signature` into the signature region of a prepared (or signed)
// buffer. Throws std::runtime_error when the layout does not resolve or
// the sizes differ.
void PlaceSignature(Bytes &buffer, const Bytes &signature);

// True when the signature region holds only zeros (PrepareImage's
// placeholder).
bool HoldsPlaceholder(const Bytes &buffer);

// True when `image` contains a block marker of the marked layout.
bool ContainsBlockMarker(const uint8_t *image, size_t size);
inline bool ContainsBlockMarker(const Bytes &image) {
  return ContainsBlockMarker(image.data(), image.size());
}

// Where the module's layout step puts the two regions.
struct LayoutReport {
  EFI_STATUS status = EFI_SUCCESS;
  bool marked = false;
  size_t imageOffset = 0, imageLength = 0, signatureOffset = 0, signatureLength = 0;
  std::string reason;  // why the buffer is refused ("is empty", ...)
};
LayoutReport ResolveLayout(const uint8_t *buffer, size_t length);
inline LayoutReport ResolveLayout(const Bytes &buffer) {
  return ResolveLayout(buffer.data(), buffer.size());
}

// The volume the module would blank in `region`, if any, located by the
// module's own scan: its offset in the region and its FvLength.
struct ExcludedVolume {
  size_t offset = 0, length = 0;
};
// Working memory comes from a foundation of its own, and is taken only
// for a region whose volume headers defeat the module's walk.
std::optional<ExcludedVolume> FindExcludedVolume(const uint8_t *region, size_t size);
inline std::optional<ExcludedVolume> FindExcludedVolume(const Bytes &region) {
  return FindExcludedVolume(region.data(), region.size());
}

// The same for an image read where it lies (a mapping), without a copy: the
// digest fed the bytes before the excluded volume, 0xFF over it, the bytes
// after it. `excluded` receives the volume, if any.
ToBeSigned HashImage(const uint8_t *image, size_t size, const SignOptions &options,
                     std::optional<ExcludedVolume> *excluded = nullptr);

// The layout of the buffer WriteSignedImage would write for `image` and a
// key of `signatureSize`-byte signatures, with the same checks, writing
// nothing (a dry run).
LayoutReport PlanSignedImage(const uint8_t *image, size_t size, size_t signatureSize,
                             const SignOptions &options);

// Writes the signed buffer of `image` (read where it lies) with `signature`
// to `out`, as SignImage builds it, streaming the image's bytes from where
// they are. Throws std::runtime_error as PrepareImage does; for the marked
// layout, the module's layout step is run on the written file before the
// caller commits it. Returns the signed buffer's layout.
LayoutReport WriteSignedImage(const uint8_t *image, size_t size, const Bytes &signature,
                              const SignOptions &options, AtomicFile &out);

// The key's modulus for the running firmware: bare big-endian bytes, a RAW
// FFS file named gImageSigningKeyFileGuid, or a firmware volume holding it.
Bytes KeyFile(const Bytes &modulus, KeyFormat format);

// A small sample firmware image: a PEI volume, a DXE volume and a variable
// store volume marked as excluded (offset returned through `excluded`).
Bytes SampleFirmwareImage(ExcludedVolume *excluded);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_IMAGESIGNER_H_
