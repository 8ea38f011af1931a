// SPDX-License-Identifier: BSD-2-Clause-Patent
// A PEI foundation of our own, on which the real module code runs on the
// host: the services table, shadow dispatch, a PPI database, PEI-style
// memory that is never given back, and firmware volumes walked as PI
// defines it.
//
// Exactly one foundation is active at a time: constructing one makes it the
// foundation the module finds through the (simulated) IDT convention, and
// destroying it restores the one before. Everything it hands out lives as
// long as the foundation.
#ifndef HOST_PEIFOUNDATION_H_
#define HOST_PEIFOUNDATION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/PiPei.h"

namespace host {

// Largest single AllocatePool request, as real PEI pool (a HOB of at most
// 64 KiB including its own header) allows.
inline constexpr size_t kDefaultPoolAllocationLimit = 0xFFF0;

// How RegisterForShadow answers before permanent memory.
enum class ShadowMode {
  kRegister,          // success; the entry is called again from memory
  kRegistrationFails  // an error status; the entry must go on at once
};

// The two entry calls of one PEIM dispatch.
struct DispatchResult {
  EFI_STATUS firstCall = EFI_SUCCESS;    // before permanent memory
  std::optional<EFI_STATUS> secondCall;  // from the shadowed copy, if any
};

// One call of ReportStatusCode: its type and value, and the text of its
// data when that is an ASCII string (gEfiStatusCodeDataTypeStringGuid).
struct StatusReport {
  EFI_STATUS_CODE_TYPE type = 0;
  EFI_STATUS_CODE_VALUE value = 0;
  std::string text;
};

// What the memory services handed out.
struct MemoryUsage {
  uint64_t poolAllocations = 0;
  uint64_t poolBytes = 0;
  uint64_t pageAllocations = 0;
  uint64_t pages = 0;
};

class PeiFoundation {
 public:
  PeiFoundation();
  ~PeiFoundation();
  PeiFoundation(const PeiFoundation &) = delete;
  PeiFoundation &operator=(const PeiFoundation &) = delete;

  // The active foundation, or null.
  static PeiFoundation *Current();

  CONST EFI_PEI_SERVICES **Services() { return &servicesPointer_; }
  // The table itself, for a layer that routes its entries through its own
  // (the tests' fault injection): what it sets there is what modules call.
  EFI_PEI_SERVICES &ServicesTable() { return table_; }

  // ---- Dispatch ----
  void SetShadowMode(ShadowMode mode) { shadowMode_ = mode; }
  // Calls the entry before permanent memory; installs permanent memory; and
  // calls the entry again if it registered for shadowing.
  DispatchResult DispatchPeim(EFI_PEIM_ENTRY_POINT2 entry);
  bool PermanentMemoryInstalled() const { return permanentMemory_; }
  void InstallPermanentMemory() { permanentMemory_ = true; }

  // ---- PPI database ----
  // As the LocatePpi service: the instance-th descriptor for `guid`.
  EFI_STATUS LocatePpi(const EFI_GUID &guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR **descriptor,
                       VOID **ppi) const;
  size_t InstalledPpiCount() const { return ppis_.size(); }

  // ---- Memory ----
  MemoryUsage Usage() const { return usage_; }
  uint64_t AllocationCount() const { return usage_.poolAllocations + usage_.pageAllocations; }
  // Totals beyond which allocations fail; unlimited by default.
  void SetPoolBudget(uint64_t bytes) { poolBudget_ = bytes; }
  void SetPageBudget(uint64_t pages) { pageBudget_ = pages; }
  void SetPoolAllocationLimit(uint64_t bytes) { poolAllocationLimit_ = bytes; }
  // New pool and page memory is filled with 0xA5 by default, so that a
  // reader of memory it never wrote sees garbage (PEI does not clear it).
  // Benchmarks turn the fill off: it is host work no firmware does.
  void SetFillNewMemory(bool on) { fillNewMemory_ = on; }
  // From now on, pages are carved from `region` (`bytes` long, page-aligned,
  // owned and kept alive by the caller) in order, as from installed
  // permanent memory, until it is used up; then AllocatePages fails. The
  // region is resident, so a call's fresh pages cost what they cost in
  // firmware rather than one host page fault each; benchmarks give the
  // same region again between calls to start over in it (its earlier grants
  // then end: FreePages no longer knows them). By default every page
  // allocation is its own host allocation, whose bounds the sanitizers see.
  void UsePageRegion(uint8_t *region, size_t bytes);
  // Host-only, for benchmarks that allocate in their loop: PEI memory is
  // never given back, so a long run grows without bound (past a 32-bit
  // host's address space). HostMemoryMark() names the pool and page blocks
  // handed out so far; ReleaseHostMemorySince(mark) frees every block handed
  // out after it (region pages are the caller's). Pointers into them dangle
  // afterwards, and FreePages no longer knows their pages: call it once the
  // run that used them is over. The usage counters go on counting.
  size_t HostMemoryMark() const { return blocks_.size(); }
  void ReleaseHostMemorySince(size_t mark);

  // The pages given back through FreePages (PI 1.7 and later) and their
  // number; the foundation checks that each call names pages it handed out.
  uint64_t FreedPages() const { return freedPages_; }
  // The memory type of the most recent AllocatePages call.
  EFI_MEMORY_TYPE LastPageMemoryType() const { return lastPageType_; }
  // The services table's revision (Hdr.Revision, major << 16 | minor): PI
  // 1.8 by default. A table below PI 1.7 has no FreePages entry: its
  // HeaderSize then ends before it.
  void SetServicesRevision(uint32_t revision);

  // ---- Another foundation's walk ----
  // When on, FfsFindNextFile hands out a file whose size runs past its
  // volume, as a careless foundation might, instead of ending the walk.
  void SetLaxFileSizes(bool on) { laxFileSizes_ = on; }

  // ---- Firmware volumes ----
  // Adds a volume (copied, 8-byte aligned) that FfsFindNextVolume hands out
  // after those added before. Returns its handle. A header whose FvLength
  // claims more bytes than given is cut down to the bytes given.
  EFI_PEI_FV_HANDLE AddVolume(const std::vector<uint8_t> &volume);
  // Adds a volume that lies in the caller's memory and stays there (as a
  // volume shadowed into RAM does): not copied, not cut down; the caller
  // keeps it alive and 8-byte aligned.
  EFI_PEI_FV_HANDLE AddVolumeInPlace(uint8_t *volume, size_t length);
  // Adds every volume found in a firmware image (an .fd): volume headers at
  // 8-byte-aligned offsets with a valid header checksum. Returns how many.
  size_t AddVolumesFromImage(const std::vector<uint8_t> &image);
  size_t VolumeCount() const { return volumes_.size(); }

  // The services, as the table calls them.
  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *list);
  EFI_STATUS RegisterForShadow(EFI_PEI_FILE_HANDLE file);
  EFI_STATUS AllocatePool(UINTN size, VOID **buffer);
  EFI_STATUS AllocatePages(EFI_MEMORY_TYPE type, UINTN pages, EFI_PHYSICAL_ADDRESS *memory);
  EFI_STATUS FfsFindNextVolume(UINTN instance, EFI_PEI_FV_HANDLE *volume) const;
  EFI_STATUS FfsFindNextFile(EFI_FV_FILETYPE type, EFI_PEI_FV_HANDLE volume,
                             EFI_PEI_FILE_HANDLE *file) const;
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
  EFI_STATUS ReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                              const EFI_STATUS_CODE_DATA *data);

  // ---- Status codes ----
  // Every ReportStatusCode call so far, in order (a module built with its
  // diagnostics reports through it).
  const std::vector<StatusReport> &StatusReports() const { return statusReports_; }

 private:
  struct Block {
    void *memory;
    size_t size;
  };
  struct Volume {
    std::unique_ptr<uint64_t[]> storage;  // 8-byte aligned copy
    const uint8_t *external = nullptr;    // or the caller's own bytes
    size_t length;
    const uint8_t *Bytes() const {
      return external != nullptr ? external : reinterpret_cast<const uint8_t *>(storage.get());
    }
  };

  const Volume *FindVolume(EFI_PEI_FV_HANDLE handle) const;

  EFI_PEI_SERVICES table_{};
  CONST EFI_PEI_SERVICES *servicesPointer_ = &table_;
  CONST EFI_PEI_SERVICES **previousSlot_ = nullptr;
  PeiFoundation *previous_ = nullptr;

  ShadowMode shadowMode_ = ShadowMode::kRegister;
  bool permanentMemory_ = false;
  bool shadowRequested_ = false;

  std::vector<const EFI_PEI_PPI_DESCRIPTOR *> ppis_;

  MemoryUsage usage_;
  uint64_t poolBudget_ = UINT64_MAX;
  uint64_t pageBudget_ = UINT64_MAX;
  uint64_t poolAllocationLimit_ = kDefaultPoolAllocationLimit;
  std::vector<Block> blocks_;
  uint8_t *pageRegion_ = nullptr;  // see UsePageRegion
  size_t pageRegionFree_ = 0;
  bool fillNewMemory_ = true;

  std::vector<Volume> volumes_;
  bool laxFileSizes_ = false;

  struct PageGrant {
    uintptr_t address;
    size_t pages;
  };
  std::vector<PageGrant> pageGrants_;  // what AllocatePages handed out, for FreePages
  // Forgets the grants of pages in `bytes` bytes from `memory`.
  void DropPageGrantsIn(const void *memory, size_t bytes);
  uint64_t freedPages_ = 0;
  EFI_MEMORY_TYPE lastPageType_ = EfiReservedMemoryType;
  std::vector<StatusReport> statusReports_;
};

// Sums a volume header's 16-bit words over HeaderLength bytes; a valid
// header sums to 0.
uint16_t VolumeHeaderChecksum(const uint8_t *header, size_t headerLength);

}  // namespace host

#endif  // HOST_PEIFOUNDATION_H_
