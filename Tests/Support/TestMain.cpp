// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test programs' main: GoogleTest's, with an exit status that CTest can
// trust. CTest runs one test per process. A test that skipped itself
// (GTEST_SKIP) and nothing else exits 77, which CTest reports as skipped
// (SKIP_RETURN_CODE). Any failure exits 1, including one in a suite's
// SetUpTestSuite, after which GoogleTest prints the suite's tests as
// skipped: matched on that output, as CTest's GoogleTest module does by
// default, such a failure would pass for a skip.
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
  if (result != 0 || unit.failed_test_count() != 0 || !unit.ad_hoc_test_result().Passed()) {
    return 1;
  }
  if (unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) {
    return 77;
  }
  return 0;
}
