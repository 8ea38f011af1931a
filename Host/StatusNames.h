// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's statuses by name, for reports and test failures: the
// EFI_STATUS values the module and the PI services return, and the crypto
// layers' internal statuses (Crypto/CryptStatus.h).
#ifndef HOST_STATUSNAMES_H_
#define HOST_STATUSNAMES_H_

#include <string>

#include "Base/PiBase.h"
#include "Crypto/CryptStatus.h"

namespace host {

// "EFI_SUCCESS", "EFI_SECURITY_VIOLATION", ...; any other value in hex.
std::string StatusName(EFI_STATUS status);
// "CRYPT_SUCCESS", "RSA_E_BAD_PADDING", ...; any other value in decimal.
std::string CryptStatusName(CRYPT_STATUS status);

}  // namespace host

#endif  // HOST_STATUSNAMES_H_
