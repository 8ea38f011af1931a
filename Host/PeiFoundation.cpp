// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/PeiFoundation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Base/LittleEndian.h"
#include "Host/HostIdtRegister.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"

namespace host {
namespace {

PeiFoundation *gCurrent = nullptr;

PeiFoundation &Active() { return *PeiFoundation::Current(); }

// Every service the module does not use answers EFI_UNSUPPORTED; the
// template takes each entry's own signature.
template <typename... Args>
EFI_STATUS EFIAPI Unsupported(Args...) {
  return EFI_UNSUPPORTED;
}

VOID EFIAPI UnsupportedCopyMem(VOID *, CONST VOID *, UINTN) {}
VOID EFIAPI UnsupportedSetMem(VOID *, UINTN, UINT8) {}
VOID EFIAPI UnsupportedResetSystem2(EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID *) {}

EFI_STATUS EFIAPI ServiceInstallPpi(CONST EFI_PEI_SERVICES **, CONST EFI_PEI_PPI_DESCRIPTOR *list) {
  return Active().InstallPpi(list);
}

EFI_STATUS EFIAPI ServiceLocatePpi(CONST EFI_PEI_SERVICES **, CONST EFI_GUID *guid, UINTN instance,
                                   EFI_PEI_PPI_DESCRIPTOR **descriptor, VOID **ppi) {
  if (guid == nullptr || ppi == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Active().LocatePpi(*guid, instance, descriptor, ppi);
}

EFI_STATUS EFIAPI ServiceFfsFindNextVolume(CONST EFI_PEI_SERVICES **, UINTN instance,
                                           EFI_PEI_FV_HANDLE *volume) {
  return Active().FfsFindNextVolume(instance, volume);
}

EFI_STATUS EFIAPI ServiceFfsFindNextFile(CONST EFI_PEI_SERVICES **, EFI_FV_FILETYPE type,
                                         CONST EFI_PEI_FV_HANDLE volume,
                                         EFI_PEI_FILE_HANDLE *file) {
  return Active().FfsFindNextFile(type, volume, file);
}

EFI_STATUS EFIAPI ServiceAllocatePages(CONST EFI_PEI_SERVICES **, EFI_MEMORY_TYPE type, UINTN pages,
                                       EFI_PHYSICAL_ADDRESS *memory) {
  return Active().AllocatePages(type, pages, memory);
}

EFI_STATUS EFIAPI ServiceAllocatePool(CONST EFI_PEI_SERVICES **, UINTN size, VOID **buffer) {
  return Active().AllocatePool(size, buffer);
}

EFI_STATUS EFIAPI ServiceRegisterForShadow(EFI_PEI_FILE_HANDLE file) {
  return Active().RegisterForShadow(file);
}

EFI_STATUS EFIAPI ServiceFreePages(CONST EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS memory,
                                   UINTN pages) {
  return Active().FreePages(memory, pages);
}

EFI_STATUS EFIAPI ServiceReportStatusCode(CONST EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE type,
                                          EFI_STATUS_CODE_VALUE value, UINT32, CONST EFI_GUID *,
                                          CONST VOID *data) {
  return Active().ReportStatusCode(type, value, static_cast<const EFI_STATUS_CODE_DATA *>(data));
}

void FillServicesTable(EFI_PEI_SERVICES &table) {
  table.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  table.Hdr.Revision = (1u << 16) | 80u;  // PI 1.8
  table.Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  table.InstallPpi = ServiceInstallPpi;
  table.ReInstallPpi = Unsupported;
  table.LocatePpi = ServiceLocatePpi;
  table.NotifyPpi = Unsupported;
  table.GetBootMode = Unsupported;
  table.SetBootMode = Unsupported;
  table.GetHobList = Unsupported;
  table.CreateHob = Unsupported;
  table.FfsFindNextVolume = ServiceFfsFindNextVolume;
  table.FfsFindNextFile = ServiceFfsFindNextFile;
  table.FfsFindSectionData = Unsupported;
  table.InstallPeiMemory = Unsupported;
  table.AllocatePages = ServiceAllocatePages;
  table.AllocatePool = ServiceAllocatePool;
  table.CopyMem = UnsupportedCopyMem;
  table.SetMem = UnsupportedSetMem;
  table.ReportStatusCode = ServiceReportStatusCode;
  table.ResetSystem = Unsupported;
  table.CpuIo = nullptr;
  table.PciCfg = nullptr;
  table.FfsFindFileByName = Unsupported;
  table.FfsGetFileInfo = Unsupported;
  table.FfsGetVolumeInfo = Unsupported;
  table.RegisterForShadow = ServiceRegisterForShadow;
  table.FindSectionData3 = Unsupported;
  table.FfsGetFileInfo2 = Unsupported;
  table.ResetSystem2 = UnsupportedResetSystem2;
  table.FreePages = ServiceFreePages;
}

template <typename T>
T ReadField(const uint8_t *base, size_t offset) {
  T value;
  std::memcpy(&value, base + offset, sizeof value);
  return value;
}

// The next 8-byte boundary at or after `offset` in a volume of `length`
// bytes, or `length` when that lies beyond it: sums of header fields are
// taken in 64 bits, so that a 32-bit build never wraps them around to an
// offset inside the volume.
size_t FileOffsetAt(uint64_t offset, size_t length) {
  const uint64_t aligned = (offset + 7) & ~uint64_t{7};
  return aligned < length ? size_t(aligned) : length;
}

// The state a file's State byte describes: its highest set bit, after
// undoing the volume's erase polarity.
uint8_t EffectiveFileState(uint8_t state, bool erasePolarity) {
  uint8_t bits = erasePolarity ? uint8_t(~state) : state;
  for (uint8_t bit = EFI_FILE_HEADER_INVALID; bit != 0; bit >>= 1) {
    if (bits & bit) {
      return bit;
    }
  }
  return 0;
}

// A file header's byte sum, with State and IntegrityCheck.File taken as 0,
// is zero for a valid header.
bool FileHeaderChecksumValid(const uint8_t *header, size_t headerSize) {
  uint8_t sum = 0;
  for (size_t i = 0; i < headerSize; ++i) {
    if (i == offsetof(EFI_FFS_FILE_HEADER, State) ||
        i == offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1) {
      continue;
    }
    sum = uint8_t(sum + header[i]);
  }
  return sum == 0;
}

// With FFS_ATTRIB_CHECKSUM the data bytes and IntegrityCheck.File sum to
// zero; without it there is nothing to check.
bool FileDataChecksumValid(const uint8_t *file, size_t headerSize, size_t size) {
  if ((file[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_CHECKSUM) == 0) {
    return true;
  }
  uint8_t sum = file[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1];
  for (size_t i = headerSize; i < size; ++i) {
    sum = uint8_t(sum + file[i]);
  }
  return sum == 0;
}

bool IsErased(const uint8_t *bytes, size_t count, bool erasePolarity) {
  const uint8_t erased = erasePolarity ? 0xFF : 0x00;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != erased) {
      return false;
    }
  }
  return true;
}

// Offset of the first file header: after the extended header when there is
// one, else after the volume header; files start on 8-byte boundaries.
size_t FirstFileOffset(const uint8_t *volume, size_t length) {
  size_t headerLength =
      ReadField<uint16_t>(volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  size_t extOffset =
      ReadField<uint16_t>(volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
  if (extOffset != 0 && extOffset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) <= length) {
    uint32_t extSize = ReadField<uint32_t>(
        volume, extOffset + offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
    return FileOffsetAt(uint64_t{extOffset} + extSize, length);
  }
  return FileOffsetAt(headerLength, length);
}

struct FileExtent {
  size_t headerSize;
  uint64_t size;  // header included
};

FileExtent ReadFileExtent(const uint8_t *file) {
  if (file[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) {
    return {sizeof(EFI_FFS_FILE_HEADER2),
            ReadField<uint64_t>(file, offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize))};
  }
  return {sizeof(EFI_FFS_FILE_HEADER), ReadLe24(file + offsetof(EFI_FFS_FILE_HEADER, Size))};
}

}  // namespace

uint16_t VolumeHeaderChecksum(const uint8_t *header, size_t headerLength) {
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < headerLength; i += 2) {
    sum = uint16_t(sum + (header[i] | (header[i + 1] << 8)));
  }
  return sum;
}

PeiFoundation::PeiFoundation() {
  FillServicesTable(table_);
  previous_ = gCurrent;
  gCurrent = this;
  previousSlot_ = HostSetIdtServicesSlot(&servicesPointer_);
}

PeiFoundation::~PeiFoundation() {
  HostSetIdtServicesSlot(previousSlot_);
  gCurrent = previous_;
  for (Block &block : blocks_) {
    std::free(block.memory);
  }
}

PeiFoundation *PeiFoundation::Current() { return gCurrent; }

void PeiFoundation::SetServicesRevision(uint32_t revision) {
  constexpr uint32_t kPi17 = (1u << 16) | 70u;
  table_.Hdr.Revision = revision;
  if (revision < kPi17) {
    table_.Hdr.HeaderSize = offsetof(EFI_PEI_SERVICES, FreePages);
    table_.FreePages = nullptr;
  } else {
    table_.Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
    table_.FreePages = ServiceFreePages;
  }
}

DispatchResult PeiFoundation::DispatchPeim(EFI_PEIM_ENTRY_POINT2 entry) {
  // The file handle names the module's own file; the module only passes it
  // back to RegisterForShadow.
  static const EFI_FFS_FILE_HEADER kModuleFile{};
  EFI_PEI_FILE_HANDLE handle = const_cast<EFI_FFS_FILE_HEADER *>(&kModuleFile);
  DispatchResult result;
  shadowRequested_ = false;
  result.firstCall = entry(handle, Services());
  InstallPermanentMemory();
  if (shadowRequested_) {
    shadowRequested_ = false;
    result.secondCall = entry(handle, Services());
  }
  return result;
}

EFI_STATUS PeiFoundation::RegisterForShadow(EFI_PEI_FILE_HANDLE file) {
  if (file == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (permanentMemory_) {
    return EFI_ALREADY_STARTED;  // already running from memory
  }
  if (shadowMode_ == ShadowMode::kRegistrationFails) {
    return EFI_NOT_FOUND;
  }
  shadowRequested_ = true;
  return EFI_SUCCESS;
}

EFI_STATUS PeiFoundation::InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *list) {
  if (list == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Validate the whole list before taking any of it.
  size_t count = 0;
  for (const EFI_PEI_PPI_DESCRIPTOR *d = list;; ++d) {
    if ((d->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 || d->Guid == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    ++count;
    if (d->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) {
      break;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    ppis_.push_back(list + i);
  }
  return EFI_SUCCESS;
}

EFI_STATUS PeiFoundation::LocatePpi(const EFI_GUID &guid, UINTN instance,
                                    EFI_PEI_PPI_DESCRIPTOR **descriptor, VOID **ppi) const {
  UINTN seen = 0;
  for (const EFI_PEI_PPI_DESCRIPTOR *d : ppis_) {
    if (std::memcmp(d->Guid, &guid, sizeof guid) != 0) {
      continue;
    }
    if (seen++ == instance) {
      if (descriptor != nullptr) {
        *descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(d);
      }
      *ppi = d->Ppi;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS PeiFoundation::AllocatePool(UINTN size, VOID **buffer) {
  if (buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (size > poolAllocationLimit_ || usage_.poolBytes + size > poolBudget_) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Every buffer is its own allocation, so the sanitizers see its bounds.
  void *memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (fillNewMemory_) {
    std::memset(memory, 0xA5, size);
  }
  blocks_.push_back({memory, size});
  usage_.poolAllocations += 1;
  usage_.poolBytes += size;
  *buffer = memory;
  return EFI_SUCCESS;
}

EFI_STATUS PeiFoundation::AllocatePages(EFI_MEMORY_TYPE type, UINTN pages,
                                        EFI_PHYSICAL_ADDRESS *memory) {
  if (memory == nullptr || pages == 0 || type >= EfiMaxMemoryType) {
    return EFI_INVALID_PARAMETER;
  }
  lastPageType_ = type;
  if (usage_.pages - freedPages_ + pages > pageBudget_ || pages > SIZE_MAX / EFI_PAGE_SIZE) {
    return EFI_OUT_OF_RESOURCES;
  }
  size_t bytes = size_t(pages) * EFI_PAGE_SIZE;
  void *block = nullptr;
  if (pageRegion_ != nullptr) {
    if (bytes > pageRegionFree_) {
      return EFI_OUT_OF_RESOURCES;
    }
    block = pageRegion_;
    pageRegion_ += bytes;
    pageRegionFree_ -= bytes;
  } else {
    block = std::aligned_alloc(EFI_PAGE_SIZE, bytes);
    if (block == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    blocks_.push_back({block, bytes});
  }
  if (fillNewMemory_) {
    std::memset(block, 0xA5, bytes);
  }
  usage_.pageAllocations += 1;
  usage_.pages += pages;
  pageGrants_.push_back({reinterpret_cast<uintptr_t>(block), pages});
  *memory = reinterpret_cast<uintptr_t>(block);
  return EFI_SUCCESS;
}

EFI_STATUS PeiFoundation::FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  // Only whole grants are taken back: the pages return to the page budget.
  for (auto grant = pageGrants_.begin(); grant != pageGrants_.end(); ++grant) {
    if (grant->address == memory && grant->pages == pages) {
      pageGrants_.erase(grant);
      freedPages_ += pages;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS PeiFoundation::ReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                                           const EFI_STATUS_CODE_DATA *data) {
  StatusReport report{type, value, ""};
  if (data != nullptr &&
      std::memcmp(&data->Type, &gEfiStatusCodeDataTypeStringGuid, sizeof(EFI_GUID)) == 0) {
    const auto *string = reinterpret_cast<const EFI_STATUS_CODE_STRING_DATA *>(data);
    if (string->StringType == EfiStringAscii && string->String.Ascii != nullptr) {
      report.text = string->String.Ascii;
    }
  }
  statusReports_.push_back(std::move(report));
  return EFI_SUCCESS;
}

void PeiFoundation::ReleaseHostMemorySince(size_t mark) {
  while (blocks_.size() > mark) {
    // A grant of the released block is gone too: FreePages no longer knows
    // it, and a later block at the same host address is not mistaken for it.
    DropPageGrantsIn(blocks_.back().memory, blocks_.back().size);
    std::free(blocks_.back().memory);
    blocks_.pop_back();
  }
}

void PeiFoundation::UsePageRegion(uint8_t *region, size_t bytes) {
  if (reinterpret_cast<uintptr_t>(region) % EFI_PAGE_SIZE != 0) {
    throw std::invalid_argument("page region is not page-aligned");
  }
  pageRegion_ = region;
  pageRegionFree_ = region == nullptr ? 0 : bytes - bytes % EFI_PAGE_SIZE;
  // The region starts over: grants made in it before are void.
  DropPageGrantsIn(region, pageRegionFree_);
}

void PeiFoundation::DropPageGrantsIn(const void *memory, size_t bytes) {
  uintptr_t begin = reinterpret_cast<uintptr_t>(memory);
  std::erase_if(pageGrants_, [begin, bytes](const PageGrant &grant) {
    return grant.address >= begin && grant.address - begin < bytes;
  });
}

EFI_PEI_FV_HANDLE PeiFoundation::AddVolume(const std::vector<uint8_t> &volume) {
  Volume copy;
  copy.length = volume.size();
  // Room for a whole volume header even when fewer bytes are given (the
  // rest zero), so that a reader of the header stays inside the copy.
  const size_t stored = std::max(volume.size(), sizeof(EFI_FIRMWARE_VOLUME_HEADER));
  copy.storage = std::make_unique<uint64_t[]>((stored + 7) / 8 + 1);
  if (!volume.empty()) {
    std::memcpy(copy.storage.get(), volume.data(), volume.size());
  }
  // A foundation publishes a volume of the bytes it holds: a header that
  // claims more is cut down to them, as firmware whose volume lies in
  // memory cannot hold more than that.
  uint8_t *bytes = reinterpret_cast<uint8_t *>(copy.storage.get());
  const size_t fvLengthAt = offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength);
  if (volume.size() >= fvLengthAt + sizeof(uint64_t) &&
      ReadField<uint64_t>(bytes, fvLengthAt) > volume.size()) {
    const uint64_t held = volume.size();
    std::memcpy(bytes + fvLengthAt, &held, sizeof held);
  }
  EFI_PEI_FV_HANDLE handle = copy.storage.get();
  volumes_.push_back(std::move(copy));
  return handle;
}

EFI_PEI_FV_HANDLE PeiFoundation::AddVolumeInPlace(uint8_t *volume, size_t length) {
  Volume placed;
  placed.external = volume;
  placed.length = length;
  volumes_.push_back(std::move(placed));
  return volume;
}

size_t PeiFoundation::AddVolumesFromImage(const std::vector<uint8_t> &image) {
  size_t added = 0;
  const size_t headerSize = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
  for (size_t offset = 0; offset + headerSize <= image.size();) {
    const uint8_t *h = image.data() + offset;
    uint32_t signature = ReadField<uint32_t>(h, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature));
    uint64_t length = ReadField<uint64_t>(h, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
    uint16_t headerLength =
        ReadField<uint16_t>(h, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
    bool valid = signature == EFI_FVH_SIGNATURE && headerLength >= headerSize &&
                 length >= headerLength && length <= image.size() - offset &&
                 VolumeHeaderChecksum(h, headerLength) == 0;
    if (!valid) {
      offset += 8;
      continue;
    }
    AddVolume(std::vector<uint8_t>(h, h + length));
    ++added;
    offset += size_t(length);
  }
  return added;
}

EFI_STATUS PeiFoundation::FfsFindNextVolume(UINTN instance, EFI_PEI_FV_HANDLE *volume) const {
  if (volume == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (instance >= volumes_.size()) {
    return EFI_NOT_FOUND;
  }
  *volume = const_cast<uint8_t *>(volumes_[instance].Bytes());
  return EFI_SUCCESS;
}

const PeiFoundation::Volume *PeiFoundation::FindVolume(EFI_PEI_FV_HANDLE handle) const {
  for (const Volume &v : volumes_) {
    if (v.Bytes() == handle) {
      return &v;
    }
  }
  return nullptr;
}

EFI_STATUS PeiFoundation::FfsFindNextFile(EFI_FV_FILETYPE type, EFI_PEI_FV_HANDLE handle,
                                          EFI_PEI_FILE_HANDLE *file) const {
  const Volume *volume = FindVolume(handle);
  if (volume == nullptr || file == nullptr || volume->length < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    return EFI_NOT_FOUND;  // too short to be a volume: nothing to walk
  }
  const uint8_t *base = volume->Bytes();
  const size_t length = size_t(std::min<uint64_t>(
      volume->length, ReadField<uint64_t>(base, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength))));
  const bool erasePolarity =
      ReadField<uint32_t>(base, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes)) &
      EFI_FVB2_ERASE_POLARITY;
  // Large files (EFI_FFS_FILE_HEADER2) belong to the firmware file system 3
  // only; in any other volume one is stepped over, as the PI PEI core does.
  const bool largeFilesAllowed =
      std::memcmp(base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
                  &kFirmwareFileSystem3Guid, sizeof(EFI_GUID)) == 0;

  size_t offset;
  if (*file == nullptr) {
    offset = FirstFileOffset(base, length);
  } else {
    // Offsets, not end pointers: a volume may end at the top of the
    // address space, where base + length wraps to 0.
    const uintptr_t current = reinterpret_cast<uintptr_t>(*file);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    if (current < start || current - start >= length) {
      return EFI_NOT_FOUND;
    }
    offset = size_t(current - start);
    FileExtent extent = ReadFileExtent(base + offset);
    if (extent.size > length - offset) {
      return EFI_NOT_FOUND;  // a file running past the volume (lax mode) was the last
    }
    offset = FileOffsetAt(uint64_t{offset} + extent.size, length);
  }

  while (length - offset >= sizeof(EFI_FFS_FILE_HEADER)) {
    const uint8_t *header = base + offset;
    // An erased header is free space: the end of the files.
    if (IsErased(header, sizeof(EFI_FFS_FILE_HEADER), erasePolarity)) {
      return EFI_NOT_FOUND;
    }
    FileExtent extent = ReadFileExtent(header);
    if (extent.headerSize > length - offset) {
      return EFI_NOT_FOUND;
    }
    uint8_t state = EffectiveFileState(header[offsetof(EFI_FFS_FILE_HEADER, State)], erasePolarity);
    if (state == EFI_FILE_HEADER_CONSTRUCTION || state == EFI_FILE_HEADER_INVALID || state == 0) {
      // The header was never completed: only the header's room is skipped.
      offset = FileOffsetAt(uint64_t{offset} + extent.headerSize, length);
      continue;
    }
    if (extent.size < extent.headerSize || (extent.size > length - offset && !laxFileSizes_)) {
      return EFI_NOT_FOUND;  // a corrupt file ends the walk
    }
    const bool large = extent.headerSize == sizeof(EFI_FFS_FILE_HEADER2);
    if ((state == EFI_FILE_DATA_VALID || state == EFI_FILE_MARKED_FOR_UPDATE) &&
        (largeFilesAllowed || !large)) {
      // A corrupt header, or a file whose data no longer matches its
      // checksum, ends the walk: the real PEI core does the same (seen when
      // it relocated an XIP PEIM in place, invalidating that file's data
      // checksum, and then found no file after it).
      bool sizeFits = extent.size <= length - offset;  // false only when lax
      if (!FileHeaderChecksumValid(header, extent.headerSize) ||
          (sizeFits && !FileDataChecksumValid(header, extent.headerSize, size_t(extent.size)))) {
        return EFI_NOT_FOUND;
      }
      uint8_t fileType = header[offsetof(EFI_FFS_FILE_HEADER, Type)];
      // Pad files carry nothing; only a search for pad files returns them.
      bool matches =
          fileType == type || (type == EFI_FV_FILETYPE_ALL && fileType != EFI_FV_FILETYPE_FFS_PAD);
      if (matches) {
        *file = const_cast<uint8_t *>(header);
        return EFI_SUCCESS;
      }
    }
    // Deleted, header-valid-only and non-matching files are stepped over;
    // nothing follows one that runs past the volume (lax mode).
    if (extent.size > length - offset) {
      return EFI_NOT_FOUND;
    }
    offset = FileOffsetAt(uint64_t{offset} + extent.size, length);
  }
  return EFI_NOT_FOUND;
}

}  // namespace host
