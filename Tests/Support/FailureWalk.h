// SPDX-License-Identifier: BSD-2-Clause-Patent
// Walks an allocation failure through every allocation of an operation on
// our PEI foundation.
#ifndef TESTS_SUPPORT_FAILUREWALK_H_
#define TESTS_SUPPORT_FAILUREWALK_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "Host/PeiFoundation.h"
#include "Tests/Support/FaultInjection.h"

namespace test_support {

// Arms the foundation once an operation's inputs are ready, so that only
// the operation's own allocations are counted and failed.
struct Injector {
  host::PeiFoundation &foundation;
  FaultInjector &faults;
  uint64_t failAt;
  uint64_t start = 0;
  void Arm() {
    start = foundation.AllocationCount();
    faults.FailNthAllocation(failAt);
  }
  uint64_t Used() const { return foundation.AllocationCount() - start; }
};

// Runs `operation` once unhindered to count its allocations, then once per
// allocation with that one failing. A run in which the failure struck is
// judged by `onFailure`; a run that never reached the armed allocation (a
// pool had warmed up) must give `success`.
template <typename Status>
void WalkFailures(host::PeiFoundation &foundation, Status success,
                  const std::function<Status(Injector &)> &operation,
                  const std::function<void(Status)> &onFailure) {
  FaultInjector faults(foundation);
  Injector probe{foundation, faults, 0};
  ASSERT_EQ(operation(probe), success);
  const uint64_t allocations = probe.Used();
  ASSERT_GT(allocations, 0u);
  for (uint64_t n = 1; n <= allocations; ++n) {
    Injector injector{foundation, faults, n};
    const uint64_t struck = faults.InjectedFailures();
    Status status = operation(injector);
    faults.FailNthAllocation(0);
    if (faults.InjectedFailures() == struck) {
      EXPECT_EQ(status, success) << "allocation " << n << " was never reached";
    } else {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocations << " failed");
      onFailure(status);
    }
  }
}

}  // namespace test_support

#endif  // TESTS_SUPPORT_FAILUREWALK_H_
