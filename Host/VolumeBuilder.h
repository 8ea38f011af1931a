// SPDX-License-Identifier: BSD-2-Clause-Patent
// Builds PI-conformant firmware volumes and firmware files: volume header
// with block map and header checksum, files with header and data checksums
// and state bits, 8-byte file alignment, pad files, large files, sections,
// and volumes nested in a file. Tests, tools and the demo make their
// fixtures with it.
#ifndef HOST_VOLUMEBUILDER_H_
#define HOST_VOLUMEBUILDER_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "Base/PiPei.h"

namespace host {

using Bytes = std::vector<uint8_t>;

// One firmware file as it will be written.
struct FfsFile {
  EFI_GUID name{};
  EFI_FV_FILETYPE type = EFI_FV_FILETYPE_RAW;
  Bytes data;                // everything after the header
  bool dataChecksum = true;  // FFS_ATTRIB_CHECKSUM and a real IntegrityCheck.File
  bool largeFile = false;    // 32-byte header with ExtendedSize
  // State bits as written with erase polarity 0 (the builder inverts them
  // for a polarity-1 volume): header and data valid by default.
  uint8_t state = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  bool corruptHeaderChecksum = false;  // for tests of the walk
  // For tests of readers that must not trust sizes: a size written in place
  // of the real one (Size, or ExtendedSize for a large file), and the 24-bit
  // Size a large file carries beside its ExtendedSize (0 as written by the
  // tools). The header checksum covers what is written.
  std::optional<uint64_t> claimedSize;
  uint32_t largeFileSizeField = 0;
  // The alignment its data must have in the volume, in bytes: one of the
  // values the data-alignment attribute can state (1, 16, 128, 512, 1 KiB,
  // 4 KiB, 32 KiB, 64 KiB). The builder places the file so, behind a pad
  // file where needed.
  uint32_t dataAlignment = 1;
};

// The data-alignment attribute bits (FFS_ATTRIB_DATA_ALIGNMENT) for the
// smallest alignment the attribute can state that is at least `bytes`, and
// that alignment; nullopt above 64 KiB.
struct DataAlignment {
  uint8_t attributeBits;
  uint32_t bytes;
};
std::optional<DataAlignment> DataAlignmentFor(uint64_t bytes);
// The alignment in bytes that a file's attributes state (without
// FFS_ATTRIB_DATA_ALIGNMENT_2).
uint32_t DataAlignmentOf(uint8_t attributes);

// The complete bytes of one file (header, data), checksums and state set.
Bytes BuildFfsFile(const FfsFile &file, bool erasePolarity = true);

// A section: 4-byte common header (24-bit size, type) and its data.
Bytes BuildSection(EFI_SECTION_TYPE type, const Bytes &data);

// A RAW file with the given name and contents.
FfsFile RawFile(const EFI_GUID &name, const Bytes &contents);

// A firmware-volume-image file holding `volume` in one FV image section.
FfsFile VolumeImageFile(const EFI_GUID &name, const Bytes &volume);

class VolumeBuilder {
 public:
  VolumeBuilder &SetErasePolarity(bool one) {
    erasePolarity_ = one;
    return *this;
  }
  VolumeBuilder &SetFileSystemGuid(const EFI_GUID &guid) {
    fileSystem_ = guid;
    customFileSystem_ = true;
    return *this;
  }
  VolumeBuilder &SetBlockSize(uint32_t bytes) {
    blockSize_ = bytes;
    return *this;
  }
  // The volume is at least this long (rounded up to whole blocks).
  VolumeBuilder &SetMinimumLength(uint64_t bytes) {
    minimumLength_ = bytes;
    return *this;
  }
  // Place an extended header (with this volume name) after the header.
  VolumeBuilder &SetExtendedHeaderName(const EFI_GUID &name);
  VolumeBuilder &AddFile(const FfsFile &file);
  // A standalone file as EDK2's GenFfs and flashtool write one (state bits
  // in the polarity-0 form): placed as GenFv places it, its state inverted
  // for a polarity-1 volume and its data on the alignment its attributes
  // state.
  VolumeBuilder &AddStandaloneFile(const Bytes &file);
  // A pad file whose total size (header included) is `totalSize` >= 24.
  VolumeBuilder &AddPadFile(uint32_t totalSize);
  // Raw bytes placed at the next 8-byte boundary, as they are: for tests
  // that need malformed file chains.
  VolumeBuilder &AddRawBytes(const Bytes &bytes);

  Bytes Build() const;

 private:
  struct Entry {
    Bytes bytes;
    uint32_t dataAlignment = 1;
    size_t headerSize = sizeof(EFI_FFS_FILE_HEADER);
  };
  bool erasePolarity_ = true;
  EFI_GUID fileSystem_{};
  bool customFileSystem_ = false;
  uint32_t blockSize_ = 0x1000;
  uint64_t minimumLength_ = 0;
  bool extendedHeader_ = false;
  EFI_GUID extendedName_{};
  std::vector<Entry> entries_;
};

// Offset of the first file in volumes built without an extended header:
// the 56-byte fixed header plus a block map of one entry and its
// terminator.
inline constexpr size_t kBuiltVolumeHeaderLength = 72;

// A region of `length` bytes (a multiple of 32) tiled every 32 bytes with
// FFS2 volume headers that all claim `fvLength` bytes: each 32-byte tile
// holds FvLength at 0, "_FVH" at 8, a 24-bit file Size of 32 at 12 and the
// FFS2 GUID at 16, so that every header whose volume fits in the region is
// a volume (its HeaderLength, the next GUID's first bytes, is 0xE578) and
// every volume's file chain steps through the rest of the region 32 bytes
// at a time without meeting the excluded-volume marker. Walked candidate by
// candidate, the excluded-volume rule reads (length / 32)^2 / 4 headers.
Bytes TiledVolumeHeaders(size_t length, uint64_t fvLength);

// A region of `length` bytes (a multiple of 64) tiled every 64 bytes with
// FFS2 volume headers that all claim `fvLength` bytes and a HeaderLength of
// 114, and file headers of Size 128 at offset 50 of every tile (the Size
// lies in the next tile's zero vector). The file headers form two chains
// that never meet, one through the even tiles and one through the odd
// ones, and consecutive volumes start on different chains: a walk that
// remembers only the previous volume's chain reads each chain afresh.
Bytes InterleavedChainHeaders(size_t length, uint64_t fvLength);

// {5473C07A-3DCB-4DCA-BD6F-1E9689E7349A}: the PI firmware file system 3,
// the only one whose volumes may hold large files (EFI_FFS_FILE_HEADER2).
extern const EFI_GUID kFirmwareFileSystem3Guid;

// GUID helpers.
EFI_GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4);
bool SameGuid(const EFI_GUID &a, const EFI_GUID &b);

}  // namespace host

#endif  // HOST_VOLUMEBUILDER_H_
