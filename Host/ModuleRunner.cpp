// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/ModuleRunner.h"

#include <cstdio>

#include "Peim/Guids.h"

namespace host {

const FLASH_IMAGE_VERIFY_PPI *DispatchModule(PeiFoundation &foundation) {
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
  outcome.consumed.poolAllocations = after.poolAllocations - before.poolAllocations;
  outcome.consumed.poolBytes = after.poolBytes - before.poolBytes;
  outcome.consumed.pageAllocations = after.pageAllocations - before.pageAllocations;
  outcome.consumed.pages = after.pages - before.pages;
  outcome.bufferRestored = copy == buffer;
  return outcome;
}

std::string StatusName(EFI_STATUS status) {
  struct Name {
    EFI_STATUS status;
    const char *name;
  };
  static const Name kNames[] = {
      {EFI_SUCCESS, "EFI_SUCCESS"},
      {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
      {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
      {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
      {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
      {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
  };
  for (const Name &n : kNames) {
    if (n.status == status) return n.name;
  }
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(status));
  return text;
}

}  // namespace host
