// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/ModuleRunner.h"

#include "Peim/Guids.h"

namespace host {

// Runs the module's entry on a foundation and looks up the PPI it installed, then measures one
// service call by comparing usage and buffer contents before and after.
const FLASH_IMAGE_VERIFY_PPI *DispatchModule(PeiFoundation &foundation) {
  // The entry's statuses are dropped here, so a failed entry shows only as a missing PPI.
  foundation.DispatchPeim(PeimEntry);
  VOID *ppi = nullptr;
  if (foundation.LocatePpi(gFlashImageVerifyPpiGuid, 0, nullptr, &ppi) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<const FLASH_IMAGE_VERIFY_PPI *>(ppi);
}

VerifyOutcome CallVerify(PeiFoundation &foundation, const FLASH_IMAGE_VERIFY_PPI &ppi,
                         const std::vector<uint8_t> &buffer) {
  std::vector<uint8_t> copy = buffer;
  MemoryUsage before = foundation.Usage();
  VerifyOutcome outcome;
  outcome.status = ppi.VerifyFlashImage(copy.empty() ? nullptr : copy.data(), copy.size());
  MemoryUsage after = foundation.Usage();
  // FreePages never lowers these counters, so pages the call gave back still count as consumed.
  outcome.consumed.poolAllocations = after.poolAllocations - before.poolAllocations;
  outcome.consumed.poolBytes = after.poolBytes - before.poolBytes;
  outcome.consumed.pageAllocations = after.pageAllocations - before.pageAllocations;
  outcome.consumed.pages = after.pages - before.pages;
  outcome.bufferRestored = copy == buffer;
  return outcome;
}

}  // namespace host
