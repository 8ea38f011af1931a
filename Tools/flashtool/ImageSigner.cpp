// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/ImageSigner.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "Host/PeiFoundation.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tools/flashtool/FileIo.h"

namespace flashtool {
namespace {

// Builds signed buffers in two layouts, plain (image, then signature) and marked (head, image
// block, certificate block), and computes the digest that gets signed. In memory, PrepareImage
// lays out a zeroed signature region, MakeToBeSigned hashes the image and PlaceSignature fills the
// region. For large images, HashImage and WriteSignedImage do the same without a second copy of
// the image. The digest covers the image region alone, so adding head, headers or signature never
// changes it. Offsets computed here for the marked layout are compared with what the module's own
// resolver finds, so writer and reader cannot drift apart unnoticed.
constexpr size_t kHeaderSize = sizeof(MARKED_BLOCK_HEADER);

bool StartsWithMz(const Bytes &b) { return b.size() >= 2 && b[0] == 'M' && b[1] == 'Z'; }

// Matches at any byte offset, aligned or not, and compares exactly MARKED_BLOCK_MARKER_SIZE bytes,
// so the marker needs no terminator. A haystack shorter than the marker gives false.
bool Contains(const uint8_t *haystack, size_t size, const CHAR8 *marker) {
  const auto *pattern = reinterpret_cast<const uint8_t *>(marker);
  std::boyer_moore_horspool_searcher searcher(pattern, pattern + MARKED_BLOCK_MARKER_SIZE);
  return std::search(haystack, haystack + size, searcher) != haystack + size;
}

// A block's 24-byte header for `length` bytes of data.
Bytes BlockHeader(const CHAR8 *marker, size_t length) {
  // Both length fields are 32 bits wide: 0xFFFFFFFF still fits, while 0x100000000 would be cut to
  // 0 and describe an empty block.
  if (length > 0xFFFFFFFFu) throw std::runtime_error("image too large for a 32-bit block length");
  MARKED_BLOCK_HEADER header;
  std::memcpy(header.Marker, marker, MARKED_BLOCK_MARKER_SIZE);
  // Area and data length are equal because the blocks written here carry no padding; the next
  // header follows the data directly.
  header.AreaSize = UINT32(length);
  header.DataLength = UINT32(length);
  const auto *bytes = reinterpret_cast<const uint8_t *>(&header);
  return Bytes(bytes, bytes + kHeaderSize);
}

void AppendBlock(Bytes &out, const CHAR8 *marker, const Bytes &data) {
  Bytes header = BlockHeader(marker, data.size());
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
}

// What precedes the blocks of the marked layout: the container, or "MZ"
// and 62 zero bytes.
Bytes MarkedHead(const SignOptions &options) {
  Bytes head;
  if (options.container) {
    head = *options.container;
    if (!StartsWithMz(head)) throw std::runtime_error("the container does not begin with \"MZ\"");
  } else {
    head = {'M', 'Z'};
    head.resize(64, 0);
  }
  // The head precedes both blocks, so a marker inside it would be met before the ones written
  // after it.
  if (ContainsBlockMarker(head))
    throw std::runtime_error("the container already holds a block marker");
  return head;
}

// An RSA signature is as long as the modulus, so 2048 bits give 256 bytes and 1024 bits give 128.
// Plain buffers have no length field, which is why only one size is possible there.
void CheckKeyFitsLayout(size_t signatureSize, const SignOptions &options) {
  if (options.layout == Layout::kPlain && signatureSize != PLAIN_SIGNATURE_SIZE) {
    throw std::runtime_error("the key makes " + std::to_string(signatureSize) +
                             "-byte signatures; the plain layout needs a 2048-bit key (256 bytes)");
  }
  if (options.layout == Layout::kMarked && signatureSize != 256 && signatureSize != 128) {
    throw std::runtime_error(
        "the key makes " + std::to_string(signatureSize) +
        "-byte signatures; the marked layout takes 256 or 128 (2048- or 1024-bit keys)");
  }
}

void CheckPlainImage(const uint8_t *image, size_t size) {
  if (size >= 2 && image[0] == 'M' && image[1] == 'Z') {
    throw std::runtime_error(
        "the image begins with \"MZ\", which the module reads as the marked layout; use --layout "
        "marked");
  }
}

// The module must find exactly the regions written; a marker inside the
// image could lead it elsewhere.
void CheckRegions(const LayoutReport &layout, size_t imageOffset, size_t imageLength,
                  size_t signatureOffset, size_t signatureLength) {
  // All four numbers must agree, not just the status: a stray marker can still resolve
  // successfully, but to other regions.
  if (layout.status != EFI_SUCCESS || layout.imageOffset != imageOffset ||
      layout.imageLength != imageLength || layout.signatureOffset != signatureOffset ||
      layout.signatureLength != signatureLength) {
    throw std::runtime_error(
        "the module would not find the blocks as written (the image holds a block marker)");
  }
}

// DER DigestInfo {AlgorithmIdentifier {OID, NULL}, OCTET STRING digest},
// encoded by OpenSSL: an oracle independent of the module's own table.
Bytes DigestInfo(host::Digest kind, const Bytes &digest) {
  X509_SIG *info = X509_SIG_new();
  X509_ALGOR *algorithm = nullptr;
  ASN1_OCTET_STRING *octets = nullptr;
  // The algorithm and octet pointers belong to info and are released with it; they must not be
  // freed separately.
  X509_SIG_getm(info, &algorithm, &octets);
  const int nid = kind == host::Digest::kSha256 ? NID_sha256 : NID_sha1;
  unsigned char *der = nullptr;
  int length = -1;
  if (X509_ALGOR_set0(algorithm, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr) == 1 &&
      ASN1_OCTET_STRING_set(octets, digest.data(), int(digest.size())) == 1) {
    // With der null, OpenSSL allocates the encoding itself, so it outlives info and has to be
    // released with OPENSSL_free after the copy. For SHA-256 it is 51 bytes, 19 of prefix and 32
    // of digest.
    length = i2d_X509_SIG(info, &der);
  }
  X509_SIG_free(info);
  if (length <= 0) throw std::runtime_error("cannot encode the DigestInfo");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// Where the signature goes in a buffer whose layout resolves.
LayoutReport SignatureRegion(const Bytes &buffer) {
  LayoutReport layout = ResolveLayout(buffer);
  if (layout.status != EFI_SUCCESS)
    throw std::runtime_error("the layout does not resolve: the buffer " + layout.reason);
  return layout;
}

}  // namespace

// Materialises the byte sequence that HashImage feeds to its digest piecewise. The length is
// unchanged, since the excluded volume is overwritten and not cut out; both functions must keep
// treating it alike.
Bytes HashedBytes(const Bytes &image) {
  Bytes copy = image;
  if (auto excluded = FindExcludedVolume(image)) {
    std::fill_n(copy.begin() + std::ptrdiff_t(excluded->offset), excluded->length, 0xFF);
  }
  return copy;
}

Bytes PrepareImage(const Bytes &image, size_t signatureSize, const SignOptions &options) {
  CheckKeyFitsLayout(signatureSize, options);
  Bytes out;
  size_t imageOffset = 0, signatureOffset = 0;
  if (options.layout == Layout::kPlain) {
    CheckPlainImage(image.data(), image.size());
    out = image;
    signatureOffset = image.size();
    // The zeros are the placeholder HoldsPlaceholder looks for, and they reserve the exact space
    // PlaceSignature will later fill without resizing.
    out.resize(out.size() + signatureSize, 0);
  } else {
    out = MarkedHead(options);
    // Taken before AppendBlock grows the buffer: the image data will start one header past the
    // present end. The signature offset below is found the same way.
    imageOffset = out.size() + kHeaderSize;
    AppendBlock(out, gImageBlockMarker, image);
    signatureOffset = out.size() + kHeaderSize;
    AppendBlock(out, gCertificateBlockMarker, Bytes(signatureSize, 0));
  }
  // Catches a marker inside the image here, since this path does not search for one beforehand.
  CheckRegions(ResolveLayout(out), imageOffset, image.size(), signatureOffset, signatureSize);
  return out;
}

ToBeSigned HashImage(const uint8_t *image, size_t size, const SignOptions &options,
                     std::optional<ExcludedVolume> *excludedOut) {
  std::optional<ExcludedVolume> excluded = FindExcludedVolume(image, size);
  if (excludedOut) *excludedOut = excluded;
  // With no excluded volume the erased range is empty and sits at the end, so the first update
  // takes the whole image and the last takes nothing. For 0x30000 bytes with a volume of 0x8000 at
  // 0x10000, the updates cover 0x10000 real bytes, 0x8000 of 0xFF and 0x18000 real bytes.
  const size_t erasedAt = excluded ? excluded->offset : size;
  const size_t erasedLength = excluded ? excluded->length : 0;
  host::DigestStream stream(options.digest);
  stream.Update(image, erasedAt);
  // One shared block of 0xFF keeps memory use constant whatever the volume's size: 200 KiB takes
  // updates of 64, 64, 64 and 8 KiB.
  static const Bytes kErased(64 * 1024, 0xFF);
  for (size_t left = erasedLength; left > 0;) {
    size_t take = std::min(left, kErased.size());
    stream.Update(kErased.data(), take);
    left -= take;
  }
  stream.Update(image + erasedAt + erasedLength, size - erasedAt - erasedLength);
  ToBeSigned tbs;
  tbs.digest = stream.Final();
  // The digest is kept beside the block in both cases, because SignImage hands the signer the
  // digest and the payload kind, not the block.
  tbs.block =
      options.payload == host::Payload::kBare ? tbs.digest : DigestInfo(options.digest, tbs.digest);
  return tbs;
}

ToBeSigned MakeToBeSigned(const Bytes &image, const SignOptions &options) {
  return HashImage(image.data(), image.size(), options);
}

// Works out the regions by arithmetic and raises the refusals before any output exists.
LayoutReport PlanSignedImage(const uint8_t *image, size_t size, size_t signatureSize,
                             const SignOptions &options) {
  CheckKeyFitsLayout(signatureSize, options);
  LayoutReport layout;
  if (options.layout == Layout::kPlain) {
    CheckPlainImage(image, size);
    layout.imageLength = size;
    layout.signatureOffset = size;
    layout.signatureLength = signatureSize;
    return layout;
  }
  const size_t head = MarkedHead(options).size();
  // There is no finished buffer to resolve yet, so the image is searched directly.
  if (ContainsBlockMarker(image, size)) {
    throw std::runtime_error(
        "the image holds a block marker of the marked layout: the module would find it before the "
        "blocks written");
  }
  layout.marked = true;
  layout.imageOffset = head + kHeaderSize;
  layout.imageLength = size;
  // The head, two headers and the image come first: with a 64-byte head and a 1000-byte image, 64
  // + 48 + 1000 = 1112.
  layout.signatureOffset = head + 2 * kHeaderSize + size;
  layout.signatureLength = signatureSize;
  return layout;
}

LayoutReport WriteSignedImage(const uint8_t *image, size_t size, const Bytes &signature,
                              const SignOptions &options, AtomicFile &out) {
  // Planning comes first, so a key or image that does not fit throws before a byte is written.
  LayoutReport planned = PlanSignedImage(image, size, signature.size(), options);
  if (options.layout == Layout::kPlain) {
    out.Write(image, size);
    out.Write(signature);
    return planned;
  }
  const Bytes head = MarkedHead(options);
  out.Write(head);
  out.Write(BlockHeader(gImageBlockMarker, size));
  out.Write(image, size);
  out.Write(BlockHeader(gCertificateBlockMarker, signature.size()));
  out.Write(signature);
  // The file must be flushed before it is mapped, or the check could miss its tail. Committing is
  // left to the caller, so a mismatch thrown below leaves the target untouched.
  out.Finish();
  // The module's own layout step on what was written.
  MappedFile written(out.TemporaryPath(), InputKind::kImage);
  LayoutReport layout = ResolveLayout(written.data(), written.size());
  CheckRegions(layout, planned.imageOffset, size, planned.signatureOffset, signature.size());
  return layout;
}

// Finds the region from the buffer itself, so it also serves a buffer prepared earlier and signed
// elsewhere. Whatever the region held is overwritten; a caller who cares asks HoldsPlaceholder
// first.
void PlaceSignature(Bytes &buffer, const Bytes &signature) {
  LayoutReport layout = SignatureRegion(buffer);
  if (signature.size() != layout.signatureLength) {
    throw std::runtime_error("the signature is " + std::to_string(signature.size()) +
                             " bytes; the buffer's signature region holds " +
                             std::to_string(layout.signatureLength));
  }
  std::copy(signature.begin(), signature.end(),
            buffer.begin() + std::ptrdiff_t(layout.signatureOffset));
}

// True only for zeros, as PrepareImage writes them, which is narrower than WhyNotSigned, where any
// repeated byte counts.
bool HoldsPlaceholder(const Bytes &buffer) {
  LayoutReport layout = SignatureRegion(buffer);
  auto begin = buffer.begin() + std::ptrdiff_t(layout.signatureOffset);
  return std::all_of(begin, begin + std::ptrdiff_t(layout.signatureLength),
                     [](uint8_t b) { return b == 0; });
}

bool ContainsBlockMarker(const uint8_t *image, size_t size) {
  return Contains(image, size, gImageBlockMarker) || Contains(image, size, gCertificateBlockMarker);
}

// Hashes the original image and not the prepared buffer; the region offsets matter only when the
// signature is placed.
Bytes SignImage(const Bytes &image, const host::RsaKey &key, const SignOptions &options) {
  Bytes out = PrepareImage(image, key.ModulusBytes(), options);
  ToBeSigned tbs = MakeToBeSigned(image, options);
  PlaceSignature(out, key.SignDigest(options.digest, tbs.digest, options.payload));
  return out;
}

LayoutReport ResolveLayout(const uint8_t *buffer, size_t length) {
  LayoutReport report;
  UINTN io = 0, il = 0, so = 0, sl = 0;
  // An empty buffer is passed as null whatever pointer came in, and the resulting
  // EFI_INVALID_PARAMETER is worded below as "is empty".
  report.status =
      ResolveSignedImageLayout(length == 0 ? nullptr : buffer, length, &io, &il, &so, &sl);
  // Read from the first two bytes and not from the status, so a buffer that fails to resolve is
  // still described in terms of the right layout. The offsets are copied on failure too, so
  // callers must test the status before using them.
  report.marked = length >= 2 && buffer[0] == 'M' && buffer[1] == 'Z';
  report.imageOffset = io;
  report.imageLength = il;
  report.signatureOffset = so;
  report.signatureLength = sl;
  if (report.status == EFI_INVALID_PARAMETER) {
    report.reason = "is empty";
  } else if (report.status != EFI_SUCCESS && report.marked) {
    report.reason =
        "begins with \"MZ\" but its image or certificate block is missing, malformed or out of "
        "bounds";
  } else if (report.status != EFI_SUCCESS) {
    report.reason = "is shorter than the 256-byte signature of the plain layout";
  }
  return report;
}

std::optional<ExcludedVolume> FindExcludedVolume(const uint8_t *region, size_t size) {
  // The module's own scan; it takes pages for its sweep from the foundation
  // only when the walk gives up.
  host::PeiFoundation foundation;
  foundation.SetFillNewMemory(false);
  ExcludedVolumeExtent volume;
  // The foundation has to stay alive until this call returns. Any status but success counts as no
  // excluded volume, and the offset found is relative to region.
  if (size == 0 || LocateExcludedVolume(region, size, nullptr, 0, &volume) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return ExcludedVolume{volume.Offset, volume.Length};
}

// The three formats carry the same modulus: bare, in a RAW file named by the GUID under which the
// module looks for its key, or in a volume holding that file.
Bytes KeyFile(const Bytes &modulus, KeyFormat format) {
  switch (format) {
    case KeyFormat::kRaw:
      return modulus;
    case KeyFormat::kFfs:
      return host::BuildFfsFile(host::RawFile(gImageSigningKeyFileGuid, modulus), false);
    case KeyFormat::kFv:
      return host::VolumeBuilder()
          .AddFile(host::RawFile(gImageSigningKeyFileGuid, modulus))
          .Build();
  }
  return {};
}

// Joins three volumes in a fixed, reproducible form: a PEIM with a RAW file, a driver, and an
// excluded variable store last.
Bytes SampleFirmwareImage(ExcludedVolume *excluded) {
  // The number goes into both the first field and the last byte, so each file gets its own name: 3
  // gives 0x5A3C0003 and a final byte of 3.
  auto guid = [](uint32_t n) {
    return host::MakeGuid(0x5A3C0000 | n, 0x1D2E, 0x4F60,
                          {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, uint8_t(n)});
  };
  auto filler = [](size_t n, uint8_t seed) {
    Bytes b(n);
    // The sum wraps at 256: with seed 1 the bytes run 1, 30, 59, and the tenth is 262 - 256 = 6.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 29);
    return b;
  };
  // Files of the section-based types hold their bytes in a RAW section.
  host::FfsFile peim = host::RawFile(guid(1), host::BuildSection(EFI_SECTION_RAW, filler(3000, 1)));
  // RawFile makes a file of the RAW type, so the type is changed afterwards; the contents were
  // already wrapped in a section to suit it.
  peim.type = EFI_FV_FILETYPE_PEIM;
  Bytes pei =
      host::VolumeBuilder().AddFile(peim).AddFile(host::RawFile(guid(2), filler(700, 2))).Build();
  host::FfsFile driver =
      host::RawFile(guid(3), host::BuildSection(EFI_SECTION_RAW, filler(9000, 3)));
  driver.type = EFI_FV_FILETYPE_DRIVER;
  Bytes dxe = host::VolumeBuilder().AddFile(driver).SetMinimumLength(0x4000).Build();
  // A variable store: its contents change on every boot, so it is excluded
  // from the signature. The marker file comes first, where the module's walk
  // looks before any alignment matters.
  Bytes variables = host::VolumeBuilder()
                        .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                        .AddFile(host::RawFile(guid(4), filler(1200, 4)))
                        .Build();
  Bytes image = pei;
  image.insert(image.end(), dxe.begin(), dxe.end());
  // Must run before the append, while image.size() is still the offset at which the variable store
  // will begin.
  if (excluded) *excluded = {image.size(), variables.size()};
  image.insert(image.end(), variables.begin(), variables.end());
  return image;
}

}  // namespace flashtool
