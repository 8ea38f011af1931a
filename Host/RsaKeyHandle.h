// SPDX-License-Identifier: BSD-2-Clause-Patent
// What an RsaKey holds, shared by the files that make and use keys.
#ifndef HOST_RSAKEYHANDLE_H_
#define HOST_RSAKEYHANDLE_H_

#include <openssl/evp.h>

#include <string>

#include "Host/RsaSigner.h"

namespace host {

// The key, whether a provider holds it (a token's, a TPM's), and the
// property query its operations are fetched with.
struct RsaKey::Handle {
  EVP_PKEY *key = nullptr;
  bool inToken = false;
  std::string propertyQuery;
  ~Handle() { EVP_PKEY_free(key); }
};

// Throws std::runtime_error with `what` and OpenSSL's first queued reason.
[[noreturn]] void FailWithOpenSslReason(const std::string &what);

}  // namespace host

#endif  // HOST_RSAKEYHANDLE_H_
