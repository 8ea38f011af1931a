// SPDX-License-Identifier: BSD-2-Clause-Patent
// Assertions on the module's statuses that print them by name:
//
//   EXPECT_STATUS(VerifyInPlace(b, n), EFI_SECURITY_VIOLATION);
//   EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(...), RSA_E_BAD_PADDING);
//
// fail with "VerifyInPlace(b, n) is EFI_SUCCESS, expected
// EFI_SECURITY_VIOLATION" where EXPECT_EQ would print two integers (a
// status without a name prints in hex). EFI_STATUS is UINTN and CRYPT_STATUS is INT32, so
// GoogleTest cannot tell them from other integers by type.
#ifndef TESTS_SUPPORT_STATUSASSERTIONS_H_
#define TESTS_SUPPORT_STATUSASSERTIONS_H_

#include <gtest/gtest.h>

#include <string>

#include "Crypto/CryptStatus.h"
#include "Host/StatusNames.h"

namespace test_support {

// `actual` against `expected`, both printed by `Name` when they differ.
template <typename Status, std::string (*Name)(Status)>
testing::AssertionResult NamedStatusIs(const char *actualText, const char * /*expectedText*/,
                                       Status actual, Status expected) {
  if (actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << actualText << " is " << Name(actual) << ", expected " << Name(expected);
}

inline constexpr auto StatusIs = NamedStatusIs<EFI_STATUS, host::StatusName>;
inline constexpr auto CryptStatusIs = NamedStatusIs<CRYPT_STATUS, host::CryptStatusName>;

}  // namespace test_support

#define EXPECT_STATUS(actual, expected) \
  EXPECT_PRED_FORMAT2(test_support::StatusIs, actual, expected)
#define ASSERT_STATUS(actual, expected) \
  ASSERT_PRED_FORMAT2(test_support::StatusIs, actual, expected)
#define EXPECT_CRYPT_STATUS(actual, expected) \
  EXPECT_PRED_FORMAT2(test_support::CryptStatusIs, actual, expected)
#define ASSERT_CRYPT_STATUS(actual, expected) \
  ASSERT_PRED_FORMAT2(test_support::CryptStatusIs, actual, expected)

#endif  // TESTS_SUPPORT_STATUSASSERTIONS_H_
