// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tests/Support/FaultInjection.h"

#include <algorithm>
#include <stdexcept>

namespace test_support {
namespace {

// Places wrapper functions in the foundation's services table. The service signatures carry no
// context, so the wrappers find their injector through this pointer. A wrapped call first returns
// a chosen error, if there is one; otherwise it runs the saved original entry, unless an
// allocation ticket or handed-out file list answers first, and a chosen warning may then replace
// the result. The constructor saves the table before patching it and the destructor puts the
// entries back, so the pointer is set just while the table is patched. Nothing here locks.
FaultInjector *gActive = nullptr;

// Runs a service through the active injector: a chosen error instead of
// the work, a chosen warning after it.
template <typename Work>
EFI_STATUS Run(Service service, Work work) {
  FaultInjector &injector = FaultInjector::Active();
  EFI_STATUS error = injector.ErrorFor(service);
  if (error != EFI_SUCCESS) return error;
  // The work gets the saved table. Calling through the live one would enter the same wrapper again
  // without end.
  return injector.After(service, work(injector.Original()));
}

EFI_STATUS EFIAPI InjectInstallPpi(CONST EFI_PEI_SERVICES **services,
                                   CONST EFI_PEI_PPI_DESCRIPTOR *list) {
  return Run(Service::kInstallPpi,
             [&](const EFI_PEI_SERVICES &t) { return t.InstallPpi(services, list); });
}

EFI_STATUS EFIAPI InjectFfsFindNextVolume(CONST EFI_PEI_SERVICES **services, UINTN instance,
                                          EFI_PEI_FV_HANDLE *volume) {
  return Run(Service::kFfsFindNextVolume, [&](const EFI_PEI_SERVICES &t) {
    return t.FfsFindNextVolume(services, instance, volume);
  });
}

EFI_STATUS EFIAPI InjectFfsFindNextFile(CONST EFI_PEI_SERVICES **services, EFI_FV_FILETYPE type,
                                        CONST EFI_PEI_FV_HANDLE volume, EFI_PEI_FILE_HANDLE *file) {
  return Run(Service::kFfsFindNextFile, [&](const EFI_PEI_SERVICES &t) {
    EFI_STATUS handedOut = EFI_SUCCESS;
    // `*file` is the previous handle on entry and the next one on return, so its old value is
    // passed separately. While files are handed out, `type` and `volume` play no part.
    if (file != nullptr && FaultInjector::Active().NextHandedOutFile(*file, file, &handedOut)) {
      return handedOut;
    }
    return t.FfsFindNextFile(services, type, volume, file);
  });
}

EFI_STATUS EFIAPI InjectAllocatePages(CONST EFI_PEI_SERVICES **services, EFI_MEMORY_TYPE type,
                                      UINTN pages, EFI_PHYSICAL_ADDRESS *memory) {
  return Run(Service::kAllocatePages, [&](const EFI_PEI_SERVICES &t) {
    // A request that fails these checks goes to the original service and uses up no ticket, so it
    // does not shift the count.
    const bool valid = memory != nullptr && pages != 0 && type < EfiMaxMemoryType;
    if (valid && !FaultInjector::Active().TakeAllocationTicket()) {
      return EFI_OUT_OF_RESOURCES;
    }
    return t.AllocatePages(services, type, pages, memory);
  });
}

EFI_STATUS EFIAPI InjectAllocatePool(CONST EFI_PEI_SERVICES **services, UINTN size, VOID **buffer) {
  return Run(Service::kAllocatePool, [&](const EFI_PEI_SERVICES &t) {
    if (buffer != nullptr && !FaultInjector::Active().TakeAllocationTicket()) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = t.AllocatePool(services, size, buffer);
    // Logs the size asked for, after the call, so failed requests leave no entry. A warning counts
    // as success.
    if (!EfiIsError(status)) FaultInjector::Active().LogPool(size);
    return status;
  });
}

EFI_STATUS EFIAPI InjectRegisterForShadow(EFI_PEI_FILE_HANDLE file) {
  return Run(Service::kRegisterForShadow,
             [&](const EFI_PEI_SERVICES &t) { return t.RegisterForShadow(file); });
}

}  // namespace

// original_ is copied in the initializer list, before the body patches anything; a later copy
// would hold the wrappers themselves. The throw comes before the first table write, so a refused
// second injector leaves the first one working.
FaultInjector::FaultInjector(host::PeiFoundation &foundation)
    : foundation_(foundation), original_(foundation.ServicesTable()) {
  // The table's entries reach the one active injector: a second one would
  // take the first one's calls too.
  if (gActive != nullptr) throw std::logic_error("a fault injector is active already");
  EFI_PEI_SERVICES &table = foundation.ServicesTable();
  table.InstallPpi = InjectInstallPpi;
  table.FfsFindNextVolume = InjectFfsFindNextVolume;
  table.FfsFindNextFile = InjectFfsFindNextFile;
  table.AllocatePages = InjectAllocatePages;
  table.AllocatePool = InjectAllocatePool;
  table.RegisterForShadow = InjectRegisterForShadow;
  gActive = this;
}

FaultInjector::~FaultInjector() {
  EFI_PEI_SERVICES &table = foundation_.ServicesTable();
  // Puts back just the entries the constructor replaced, so changes made meanwhile to other
  // entries stay.
  table.InstallPpi = original_.InstallPpi;
  table.FfsFindNextVolume = original_.FfsFindNextVolume;
  table.FfsFindNextFile = original_.FfsFindNextFile;
  table.AllocatePages = original_.AllocatePages;
  table.AllocatePool = original_.AllocatePool;
  table.RegisterForShadow = original_.RegisterForShadow;
  gActive = nullptr;
}

FaultInjector &FaultInjector::Active() {
  if (gActive == nullptr) throw std::logic_error("no fault injector is active");
  return *gActive;
}

// Restarts the count but not injectedFailures_, so callers compare that total before and after a
// run, as WalkFailures does.
void FaultInjector::FailNthAllocation(uint64_t n) {
  failAt_ = n;
  allocationsSinceArm_ = 0;
}

bool FaultInjector::TakeAllocationTicket() {
  // The exact match gives a single failure: armed with 2, the calls return true, false, true.
  // While disarmed, the count does not move.
  if (failAt_ == 0 || ++allocationsSinceArm_ != failAt_) return true;
  ++injectedFailures_;
  return false;
}

bool FaultInjector::NextHandedOutFile(EFI_PEI_FILE_HANDLE previous, EFI_PEI_FILE_HANDLE *next,
                                      EFI_STATUS *status) const {
  if (files_.empty()) return false;
  auto at = files_.begin();
  if (previous != nullptr) {
    // A handle that is not in the list ends the walk with EFI_NOT_FOUND. Handles must differ,
    // since the search stops at the first match.
    at = std::find(files_.begin(), files_.end(), previous);
    if (at != files_.end()) ++at;
  }
  if (at == files_.end()) {
    *status = EFI_NOT_FOUND;
  } else {
    *next = *at;
    *status = EFI_SUCCESS;
  }
  return true;
}

void FaultInjector::SetServiceStatus(Service service, EFI_STATUS status) {
  status_[static_cast<size_t>(service)] = status;
}

EFI_STATUS FaultInjector::ErrorFor(Service service) const {
  EFI_STATUS chosen = status_[static_cast<size_t>(service)];
  // A chosen warning reads as EFI_SUCCESS here, so that Run still does the work and After applies
  // the warning.
  return EfiIsError(chosen) ? chosen : EFI_SUCCESS;
}

EFI_STATUS FaultInjector::After(Service service, EFI_STATUS done) const {
  EFI_STATUS chosen = status_[static_cast<size_t>(service)];
  // The work's own error outranks a chosen warning: EFI_NOT_FOUND stays EFI_NOT_FOUND, while
  // EFI_SUCCESS becomes the warning.
  return chosen == EFI_SUCCESS || EfiIsError(done) ? done : chosen;
}

}  // namespace test_support
