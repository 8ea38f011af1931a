// SPDX-License-Identifier: BSD-2-Clause-Patent
// Faults a test puts into our PEI foundation's answers, from outside it.
// While a FaultInjector lives, the foundation's services table runs through
// it; every call is passed on to the foundation unless the test has said
// otherwise:
//   - FailNthAllocation: the n-th allocation from then on (pool or pages,
//     counted from 1) fails with EFI_OUT_OF_RESOURCES;
//   - SetServiceStatus: a service answers a chosen status, a warning
//     (EFI_WARN_*) after doing its work, an error instead of it;
//   - RecordPoolAllocations: every successful pool allocation's size is
//     logged, in order;
//   - HandOutFiles: FfsFindNextFile answers the given file handles, in
//     order, in every volume, then EFI_NOT_FOUND: files a core whose walk
//     differs from ours could hand out (a header across the volume's end).
// One injector at a time; destroying it gives the table back.
#ifndef TESTS_SUPPORT_FAULTINJECTION_H_
#define TESTS_SUPPORT_FAULTINJECTION_H_

#include <cstdint>
#include <vector>

#include "Host/PeiFoundation.h"

namespace test_support {

// The services whose answers a test can choose.
enum class Service {
  kRegisterForShadow,
  kInstallPpi,
  kAllocatePool,
  kAllocatePages,
  kFfsFindNextVolume,
  kFfsFindNextFile,
  kCount,
};

class FaultInjector {
 public:
  explicit FaultInjector(host::PeiFoundation &foundation);
  ~FaultInjector();
  FaultInjector(const FaultInjector &) = delete;
  FaultInjector &operator=(const FaultInjector &) = delete;

  // 0 disarms. Only that one allocation fails.
  void FailNthAllocation(uint64_t n);
  // How many allocations have failed because FailNthAllocation said so.
  uint64_t InjectedFailures() const { return injectedFailures_; }
  // EFI_SUCCESS restores the service's own answers.
  void SetServiceStatus(Service service, EFI_STATUS status);
  void RecordPoolAllocations(bool on) { recordPool_ = on; }
  // An empty list gives FfsFindNextFile back to the foundation.
  void HandOutFiles(std::vector<EFI_PEI_FILE_HANDLE> files) { files_ = std::move(files); }
  // The handed-out file after `previous` (null: the first), when handing out.
  bool NextHandedOutFile(EFI_PEI_FILE_HANDLE previous, EFI_PEI_FILE_HANDLE *next,
                         EFI_STATUS *status) const;
  const std::vector<uint64_t> &PoolAllocationLog() const { return poolLog_; }

  // For the table's entries: the active injector and what it decides.
  static FaultInjector &Active();
  host::PeiFoundation &Foundation() { return foundation_; }
  const EFI_PEI_SERVICES &Original() const { return original_; }
  // An error chosen for the service (high bit set), or EFI_SUCCESS.
  EFI_STATUS ErrorFor(Service service) const;
  // The status a service answers after doing its work.
  EFI_STATUS After(Service service, EFI_STATUS done) const;
  // false when this allocation is the one to fail.
  bool TakeAllocationTicket();
  void LogPool(UINTN size) {
    if (recordPool_) poolLog_.push_back(size);
  }

 private:
  host::PeiFoundation &foundation_;
  EFI_PEI_SERVICES original_;
  uint64_t failAt_ = 0;
  uint64_t allocationsSinceArm_ = 0;
  uint64_t injectedFailures_ = 0;
  EFI_STATUS status_[static_cast<size_t>(Service::kCount)] = {};
  bool recordPool_ = false;
  std::vector<uint64_t> poolLog_;
  std::vector<EFI_PEI_FILE_HANDLE> files_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_FAULTINJECTION_H_
