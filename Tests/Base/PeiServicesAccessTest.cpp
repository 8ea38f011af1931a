// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include "Base/Services/PeiServicesAccess.h"
#include "Host/PeiFoundation.h"
#include "Tests/Support/FaultInjection.h"

namespace {

// The inner foundation takes over while it exists, and the outer one is active again once the
// inner scope ends. A pointer cached by FetchPeiServices would fail the second or third
// comparison.
TEST(PeiServicesAccess, FetchesTheActiveFoundationsServicesEachTime) {
  host::PeiFoundation outer;
  EXPECT_EQ(FetchPeiServices(), outer.Services());
  {
    host::PeiFoundation inner;
    EXPECT_EQ(FetchPeiServices(), inner.Services());
    EXPECT_EQ((*FetchPeiServices())->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  }
  EXPECT_EQ(FetchPeiServices(), outer.Services());
}

TEST(PeiServicesAccess, PoolAllocationReturnsFoundationMemoryOrNull) {
  host::PeiFoundation foundation;
  void *buffer = AllocateFromPool(100);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(foundation.Usage().poolBytes, 100u);

  test_support::FaultInjector faults(foundation);
  // The count starts when the fault is armed: the 100-byte allocation above is not included, so
  // the very next request fails.
  faults.FailNthAllocation(1);
  EXPECT_EQ(AllocateFromPool(16), nullptr);
  EXPECT_NE(AllocateFromPool(16), nullptr);  // only the armed one fails

  // Real PEI pool cannot hand out 64 KiB in one piece.
  EXPECT_EQ(AllocateFromPool(0x10000), nullptr);
}

TEST(PeiServicesAccess, PagesAreAlignedAndZeroPagesCallsNothing) {
  host::PeiFoundation foundation;
  EXPECT_EQ(AllocateDataPages(0), nullptr);
  // A null result alone could also come from a failed service call; the count shows that no
  // allocation was attempted.
  EXPECT_EQ(foundation.AllocationCount(), 0u);

  void *pages = AllocateDataPages(3);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(reinterpret_cast<UINTN>(pages) % EFI_PAGE_SIZE, 0u);
  EXPECT_EQ(foundation.Usage().pages, 3u);

  // The budget covers the three pages already handed out. Two more would make five and are
  // refused; one more makes exactly four, which also shows that the refused request used nothing
  // up.
  foundation.SetPageBudget(4);
  EXPECT_EQ(AllocateDataPages(2), nullptr);
  EXPECT_NE(AllocateDataPages(1), nullptr);
}

// A warning (high bit clear, non-zero) counts as success, an error as
// failure; pages are always asked for as boot-services data.
TEST(PeiServicesAccess, WarningsCountAsSuccessAndPagesAreBootServicesData) {
  host::PeiFoundation foundation;
  test_support::FaultInjector faults(foundation);
  // The foundation still allocates when a warning is injected, so treating the warning as failure
  // would lose a valid buffer.
  faults.SetServiceStatus(test_support::Service::kAllocatePool, EFI_WARN_BUFFER_TOO_SMALL);
  faults.SetServiceStatus(test_support::Service::kAllocatePages, EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_NE(AllocateFromPool(32), nullptr);
  EXPECT_NE(AllocateDataPages(2), nullptr);
  EXPECT_EQ(foundation.LastPageMemoryType(), EfiBootServicesData);
  faults.SetServiceStatus(test_support::Service::kAllocatePool, EFI_DEVICE_ERROR);
  faults.SetServiceStatus(test_support::Service::kAllocatePages, EFI_NOT_READY);
  EXPECT_EQ(AllocateFromPool(32), nullptr);
  EXPECT_EQ(AllocateDataPages(2), nullptr);
  // One allocation of each kind remains counted, from the warning calls; the calls that returned
  // errors add nothing.
  EXPECT_EQ(foundation.Usage().poolAllocations, 1u);
  EXPECT_EQ(foundation.Usage().pageAllocations, 1u);
}

TEST(PeiServicesAccess, ReleaseBufferHasNoEffect) {
  host::PeiFoundation foundation;
  auto *buffer = static_cast<UINT8 *>(AllocateFromPool(4));
  buffer[0] = 42;
  // The buffer is read after its release on purpose, which is valid here because ReleaseBuffer
  // leaves it alone. Null is accepted as well.
  ReleaseBuffer(buffer);
  ReleaseBuffer(nullptr);
  EXPECT_EQ(buffer[0], 42);  // still ours: PEI memory is never taken back
  EXPECT_EQ(foundation.Usage().poolAllocations, 1u);
}

}  // namespace
