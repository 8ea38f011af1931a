// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/VolumeBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Host/PeiFoundation.h"
#include "Peim/Guids.h"

namespace host {
namespace {

// Lays out firmware files, sections and whole volumes as byte vectors, computing each checksum
// once the fields it covers are in place. The Add calls append finished bytes to a list of
// entries; Build then assigns offsets, inserts pad files, sizes the volume and copies the entries
// in. File state bits and pad contents take the erase polarity in force when a file is added, so
// SetErasePolarity must come before the Add calls. The other settings are read only by Build,
// which changes no member and can be repeated.
constexpr uint8_t kSectionFirmwareVolumeImage = 0x17;

// The memcpy helpers accept unaligned addresses but write in the host's byte order, so they give
// little-endian fields only on a little-endian host; Put24 fixes the order itself.
void Put16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
void Put24(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}

uint8_t ByteSum(const uint8_t *p, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    sum = uint8_t(sum + p[i]);
  }
  return sum;
}

// Works for any non-zero alignment, not only powers of two: 73 aligned to 8 gives 80 / 8 * 8 = 80,
// while 72 stays 72.
size_t AlignUp(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

const EFI_GUID kFirmwareFileSystem3Guid = {
    0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};

// The list may hold at most eight bytes, the size of Data4; a shorter one leaves the remaining
// bytes zero.
EFI_GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4) {
  EFI_GUID g{d1, d2, d3, {}};
  std::copy(d4.begin(), d4.end(), g.Data4);
  return g;
}

bool SameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, 16) == 0; }

// The data-alignment attribute's three bits, 0 to 7, stand for these.
constexpr uint32_t kAlignments[] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};

uint32_t DataAlignmentOf(uint8_t attributes) {
  return kAlignments[(attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3];
}

// The table ascends, so the first hit is the smallest fit: 100 gives 128 with attribute bits 2 <<
// 3 = 0x10, and 0 gives 1 with no bits set.
std::optional<DataAlignment> DataAlignmentFor(uint64_t bytes) {
  for (uint8_t value = 0; value < 8; ++value) {
    if (kAlignments[value] >= bytes) return DataAlignment{uint8_t(value << 3), kAlignments[value]};
  }
  return std::nullopt;
}

Bytes BuildFfsFile(const FfsFile &file, bool erasePolarity) {
  const size_t headerSize =
      file.largeFile ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  const uint64_t total = headerSize + file.data.size();
  if (!file.largeFile && total > 0xFFFFFF) {
    throw std::length_error("file too large for a 24-bit size; use a large file");
  }
  Bytes out(size_t(total), 0);
  uint8_t *h = out.data();
  std::memcpy(h, &file.name, sizeof file.name);
  h[offsetof(EFI_FFS_FILE_HEADER, Type)] = file.type;
  uint8_t attributes = 0;
  // A claimed size changes only the number written in the header; the vector keeps its real
  // length. Without the large header, only the low 24 bits of the claim survive.
  const uint64_t written = file.claimedSize.value_or(total);
  if (file.largeFile) {
    attributes |= FFS_ATTRIB_LARGE_FILE;
    Put24(h + offsetof(EFI_FFS_FILE_HEADER, Size), file.largeFileSizeField);
    Put64(h + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize), written);
  } else {
    Put24(h + offsetof(EFI_FFS_FILE_HEADER, Size), uint32_t(written));
  }
  if (file.dataChecksum) {
    attributes |= FFS_ATTRIB_CHECKSUM;
  }
  std::optional<DataAlignment> alignment = DataAlignmentFor(file.dataAlignment);
  // The lookup rounds up, so the exact comparison is what rejects a value such as 100 or 0 instead
  // of silently storing 128 or 1.
  if (!alignment || alignment->bytes != file.dataAlignment) {
    throw std::invalid_argument("a file's data alignment must be one the attribute can state");
  }
  attributes |= alignment->attributeBits;
  h[offsetof(EFI_FFS_FILE_HEADER, Attributes)] = attributes;
  std::copy(file.data.begin(), file.data.end(), out.begin() + std::ptrdiff_t(headerSize));

  // Header checksum: the header's byte sum is zero with State and
  // IntegrityCheck.File taken as 0 (both are still 0 here).
  uint8_t headerSum = ByteSum(h, headerSize);
  // Brings the byte sum to zero modulo 256: a sum of 0xF3 stores 0x0D, and a sum of 0 wraps to 0.
  h[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] = uint8_t(0x100 - headerSum);
  if (file.corruptHeaderChecksum) {
    h[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] ^= 0x5A;
  }
  // Covers the data alone. It is written after the header sum was taken, because that sum counts
  // this byte as 0.
  h[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] =
      file.dataChecksum ? uint8_t(0x100 - ByteSum(file.data.data(), file.data.size()))
                        : uint8_t(FFS_FIXED_CHECKSUM);
  // With polarity 1 an erased bit reads as one, so a set state bit is stored as zero: 0x07 becomes
  // 0xF8.
  h[offsetof(EFI_FFS_FILE_HEADER, State)] = erasePolarity ? uint8_t(~file.state) : file.state;
  return out;
}

Bytes BuildSection(EFI_SECTION_TYPE type, const Bytes &data) {
  const size_t total = sizeof(EFI_COMMON_SECTION_HEADER) + data.size();
  if (total > 0xFFFFFF) {
    throw std::length_error("section too large");
  }
  Bytes out(total);
  Put24(out.data(), uint32_t(total));
  out[3] = type;
  std::copy(data.begin(), data.end(), out.begin() + 4);
  return out;
}

FfsFile RawFile(const EFI_GUID &name, const Bytes &contents) {
  FfsFile file;
  file.name = name;
  file.type = EFI_FV_FILETYPE_RAW;
  file.data = contents;
  return file;
}

FfsFile VolumeImageFile(const EFI_GUID &name, const Bytes &volume) {
  FfsFile file;
  file.name = name;
  file.type = EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  // The section header is 4 bytes; pad the front so the volume inside
  // starts 8-byte aligned relative to the file data.
  Bytes data(4, 0);
  // The filler is itself a valid empty section whose size, 4, is just its header. The image
  // section's header then takes bytes 4 to 7 and the volume starts at 8.
  Put24(data.data(), 4);
  data[3] = EFI_SECTION_RAW;
  Bytes section = BuildSection(kSectionFirmwareVolumeImage, volume);
  data.insert(data.end(), section.begin(), section.end());
  file.data = std::move(data);
  return file;
}

VolumeBuilder &VolumeBuilder::SetExtendedHeaderName(const EFI_GUID &name) {
  extendedHeader_ = true;
  extendedName_ = name;
  return *this;
}

VolumeBuilder &VolumeBuilder::AddFile(const FfsFile &file) {
  const size_t headerSize =
      file.largeFile ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  entries_.push_back({BuildFfsFile(file, erasePolarity_), file.dataAlignment, headerSize});
  return *this;
}

VolumeBuilder &VolumeBuilder::AddStandaloneFile(const Bytes &file) {
  if (file.size() < sizeof(EFI_FFS_FILE_HEADER)) throw std::invalid_argument("not a firmware file");
  const uint8_t attributes = file[offsetof(EFI_FFS_FILE_HEADER, Attributes)];
  Bytes placed = file;
  // The state byte can be flipped without redoing the header checksum, which counts State as 0.
  if (erasePolarity_) placed[offsetof(EFI_FFS_FILE_HEADER, State)] ^= 0xFF;
  const size_t headerSize = (attributes & FFS_ATTRIB_LARGE_FILE) ? sizeof(EFI_FFS_FILE_HEADER2)
                                                                 : sizeof(EFI_FFS_FILE_HEADER);
  entries_.push_back({std::move(placed), DataAlignmentOf(attributes), headerSize});
  return *this;
}

VolumeBuilder &VolumeBuilder::AddPadFile(uint32_t totalSize) {
  if (totalSize < sizeof(EFI_FFS_FILE_HEADER)) {
    throw std::invalid_argument("pad file smaller than its header");
  }
  FfsFile pad;
  pad.name = EFI_GUID{};
  pad.type = EFI_FV_FILETYPE_FFS_PAD;
  pad.dataChecksum = false;
  pad.data.assign(totalSize - sizeof(EFI_FFS_FILE_HEADER), erasePolarity_ ? 0xFF : 0x00);
  return AddFile(pad);
}

VolumeBuilder &VolumeBuilder::AddRawBytes(const Bytes &bytes) {
  // The entry's default alignment of 1 means Build never puts a pad file in front of raw bytes.
  entries_.push_back({bytes});
  return *this;
}

Bytes VolumeBuilder::Build() const {
  const uint8_t erased = erasePolarity_ ? 0xFF : 0x00;
  size_t offset = kBuiltVolumeHeaderLength;
  size_t extOffset = 0;
  if (extendedHeader_) {
    extOffset = offset;
    offset = AlignUp(offset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER), 8);
  }
  // Files on 8-byte boundaries; a file whose data needs more alignment
  // comes after a pad file that brings its data there.
  std::vector<size_t> positions;
  std::vector<std::pair<size_t, Bytes>> pads;
  for (const Entry &e : entries_) {
    offset = AlignUp(offset, 8);
    // The data, not the header, must land on the alignment, and a gap too small for a pad file's
    // 24-byte header grows by whole alignments. At offset 88 with a 24-byte header and alignment
    // 128, the gap 128 - 112 = 16 becomes 144, so the file starts at 232 and its data at 256.
    size_t gap = AlignUp(offset + e.headerSize, e.dataAlignment) - (offset + e.headerSize);
    while (gap != 0 && gap < sizeof(EFI_FFS_FILE_HEADER)) gap += e.dataAlignment;
    if (gap != 0) {
      FfsFile pad;
      pad.type = EFI_FV_FILETYPE_FFS_PAD;
      pad.dataChecksum = false;
      pad.data.assign(gap - sizeof(EFI_FFS_FILE_HEADER), erased);
      pads.emplace_back(offset, BuildFfsFile(pad, erasePolarity_));
      offset += gap;
    }
    positions.push_back(offset);
    offset += e.bytes.size();
  }
  // Even an empty volume takes one block. The block size must not be zero, since it divides here
  // and in the block map.
  const uint64_t length =
      AlignUp(std::max<uint64_t>({offset, minimumLength_, blockSize_}), blockSize_);

  // Whatever no header or file covers later, such as alignment gaps and the free space at the end,
  // keeps the erased value.
  Bytes volume(size_t(length), erased);
  uint8_t *h = volume.data();
  std::fill(h, h + kBuiltVolumeHeaderLength, 0);
  const EFI_GUID fileSystem = customFileSystem_ ? fileSystem_ : gEfiFirmwareFileSystem2Guid;
  std::memcpy(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid), &fileSystem, 16);
  Put64(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), length);
  Put32(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature), EFI_FVH_SIGNATURE);
  // Read/write/lock capabilities and status bits, the erase polarity bit,
  // and the volume's alignment (EFI_FVB2_ALIGNMENT, bits 16 to 20: log2 of
  // the bytes): 16, or the largest data alignment a file asks for, which
  // the volume's start must give it.
  uint32_t alignmentLog2 = 4;
  for (const Entry &e : entries_) {
    while ((1u << alignmentLog2) < e.dataAlignment) ++alignmentLog2;
  }
  uint32_t attributes = (0x0000FEFFu & ~EFI_FVB2_ERASE_POLARITY) | alignmentLog2 << 16;
  if (erasePolarity_) {
    attributes |= EFI_FVB2_ERASE_POLARITY;
  }
  Put32(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes), attributes);
  Put16(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), kBuiltVolumeHeaderLength);
  Put16(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset), uint16_t(extOffset));
  h[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision)] = EFI_FVH_REVISION;
  Put32(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap), uint32_t(length / blockSize_));
  Put32(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) + 4, blockSize_);
  // The block map's terminating entry {0, 0} is already zero.
  uint16_t sum = VolumeHeaderChecksum(h, kBuiltVolumeHeaderLength);
  // The sum is taken with Checksum still zero and the other header fields final, so a header field
  // changed after this point would invalidate it.
  Put16(h + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), uint16_t(0x10000 - sum));

  if (extendedHeader_) {
    std::memcpy(h + extOffset, &extendedName_, 16);
    Put32(h + extOffset + 16, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER));
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    std::copy(entries_[i].bytes.begin(), entries_[i].bytes.end(),
              volume.begin() + std::ptrdiff_t(positions[i]));
  }
  for (const auto &[at, pad] : pads) {
    std::copy(pad.begin(), pad.end(), volume.begin() + std::ptrdiff_t(at));
  }
  return volume;
}

Bytes TiledVolumeHeaders(size_t length, uint64_t fvLength) {
  constexpr size_t kTile = 32;
  if (length % kTile != 0) {
    throw std::invalid_argument("the tiling needs a length that is a multiple of 32");
  }
  Bytes tile(kTile, 0);
  Put64(tile.data(), fvLength);
  Put32(tile.data() + 8, EFI_FVH_SIGNATURE);
  // A volume starting on a tile has its first file at 0xE578, which is 24 modulo 32; that file's
  // Size, 20 bytes in, falls at offset 12 of the next tile. A Size of 32 leads to the same place
  // one tile on.
  Put24(tile.data() + 12, uint32_t(kTile));
  std::memcpy(tile.data() + 16, &gEfiFirmwareFileSystem2Guid, 16);
  Bytes region(length);
  for (size_t at = 0; at < length; at += kTile) {
    std::copy(tile.begin(), tile.end(), region.begin() + std::ptrdiff_t(at));
  }
  return region;
}

Bytes InterleavedChainHeaders(size_t length, uint64_t fvLength) {
  constexpr size_t kTile = 64;
  // Offset 50 is the first byte after the two-byte HeaderLength at 48, so the file header does not
  // overlap the fields set in its starting tile.
  constexpr uint16_t kHeaderLength = kTile + 50;  // the file header in the next tile
  if (length % kTile != 0) {
    throw std::invalid_argument("the interleaving needs a length that is a multiple of 64");
  }
  Bytes tile(kTile, 0);
  // Size lies 20 bytes into the file header, and 50 + 20 = 70 is offset 6 of the following tile.
  // Stepping 128 bytes skips one tile each time, which keeps the even and odd chains apart.
  Put24(tile.data() + 6, 2 * kTile);  // Size of the file header at offset 50 of the tile before
  std::memcpy(tile.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
              &gEfiFirmwareFileSystem2Guid, 16);
  Put64(tile.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), fvLength);
  Put32(tile.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature), EFI_FVH_SIGNATURE);
  Put16(tile.data() + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), kHeaderLength);
  Bytes region(length);
  for (size_t at = 0; at < length; at += kTile) {
    std::copy(tile.begin(), tile.end(), region.begin() + std::ptrdiff_t(at));
  }
  return region;
}

}  // namespace host
