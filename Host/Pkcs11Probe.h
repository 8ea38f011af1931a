// SPDX-License-Identifier: BSD-2-Clause-Patent
// A PKCS#11 key looked for directly in its module, before OpenSSL's pkcs11
// provider loads it: the provider answers most failures alike, while a
// release engineer needs to know which of the module, the token, the PIN
// and the object is wrong. The probe opens the module, finds the token the
// URI names, logs in when a PIN is given and finds the object, then closes
// everything again.
#ifndef HOST_PKCS11PROBE_H_
#define HOST_PKCS11PROBE_H_

#include <optional>
#include <string>

#include "Host/Pkcs11Uri.h"

namespace host {

// p11-kit's proxy, which reaches every module the system registers.
inline constexpr const char *kDefaultPkcs11Module = "p11-kit-proxy.so";

// Throws std::runtime_error with one line naming the URI (redacted) and the
// cause: the module cannot be loaded or is no PKCS#11 module, no token
// matches the URI, the PIN is wrong or locked, or the token holds no object
// of the URI's type, label and id (a private key is looked for only when
// `pin` is given). Returns when the object is there.
void ProbePkcs11Key(const Pkcs11Uri &uri, const std::string &module,
                    const std::optional<std::string> &pin);

}  // namespace host

#endif  // HOST_PKCS11PROBE_H_
