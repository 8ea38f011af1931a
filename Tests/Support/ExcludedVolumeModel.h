// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume rule as a reference model, written from its text in
// 64-bit arithmetic throughout, for the tests and the fuzz harness to
// compare the module's scan with.
//
// The model walks every candidate's chain afresh, which is quadratic on
// regions built for it; above 64 KiB it keeps, for every header it has read,
// where that header's chain stops, so that large inputs stay fast.
#ifndef TESTS_SUPPORT_EXCLUDEDVOLUMEMODEL_H_
#define TESTS_SUPPORT_EXCLUDEDVOLUMEMODEL_H_

#include <cstdint>
#include <vector>

namespace test_support {

// The volume the rule selects in `region`: true with its offset and
// FvLength, or false when there is none.
bool SelectExcludedVolume(const std::vector<uint8_t> &region, uint64_t *offset, uint64_t *length);

}  // namespace test_support

#endif  // TESTS_SUPPORT_EXCLUDEDVOLUMEMODEL_H_
