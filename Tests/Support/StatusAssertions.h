// SPDX-License-Identifier: BSD-2-Clause-Patent
// Assertions on the module's statuses that print them by name:
//
//   EXPECT_STATUS(VerifyInPlace(b, n), EFI_SECURITY_VIOLATION);
//   EXPECT_CRYPT_STATUS(RsaCheckPkcs1Signature(...), RSA_E_BAD_PADDING);
//
// fail with "VerifyInPlace(b, n) is EFI_SUCCESS (0x0), expected
// EFI_SECURITY_VIOLATION (0x8000001A)" where EXPECT_EQ would print two
// integers. EFI_STATUS is UINTN and CRYPT_STATUS is INT32, so GoogleTest
// cannot tell them from other integers by type.
#ifndef TESTS_SUPPORT_STATUSASSERTIONS_H_
#define TESTS_SUPPORT_STATUSASSERTIONS_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Crypto/CryptStatus.h"
#include "Host/StatusNames.h"

namespace test_support {

inline testing::AssertionResult StatusIs(const char *actualText, const char *expectedText,
                                         EFI_STATUS actual, EFI_STATUS expected) {
  if (actual == expected) return testing::AssertionSuccess();
  (void)expectedText;
  return testing::AssertionFailure() << actualText << " is " << host::StatusName(actual)
                                     << ", expected " << host::StatusName(expected);
}

inline testing::AssertionResult CryptStatusIs(const char *actualText, const char *expectedText,
                                              CRYPT_STATUS actual, CRYPT_STATUS expected) {
  if (actual == expected) return testing::AssertionSuccess();
  (void)expectedText;
  return testing::AssertionFailure() << actualText << " is " << host::CryptStatusName(actual)
                                     << ", expected " << host::CryptStatusName(expected);
}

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
