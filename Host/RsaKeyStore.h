// SPDX-License-Identifier: BSD-2-Clause-Patent
// Keys behind OSSL_STORE URIs, through OpenSSL 3's providers: "pkcs11:"
// (RFC 7512) through pkcs11-provider, "handle:0x81..." (a TPM 2.0's
// persistent key) through tpm2-openssl, and any scheme another loaded
// provider opens. A key reached so never leaves its token or TPM. No
// store ever prompts: the one answer it gets is the secret the caller
// gives, else none.
#ifndef HOST_RSAKEYSTORE_H_
#define HOST_RSAKEYSTORE_H_

#include <memory>
#include <string>

#include "Host/RsaKeyHandle.h"

namespace host {

// Whether a key's location is a store URI (a scheme, not a file that
// exists); "file:" locations are files.
bool IsStoreUri(const std::string &location);

// Loads the OpenSSL provider `name` into the process (the default provider
// stays available), once. Throws std::runtime_error naming `wanted_by` and
// the provider, with the Debian package that holds it where we know it,
// when it cannot be loaded.
void LoadProvider(const std::string &name, const std::string &wanted_by);

// Unloads the providers LoadProvider loaded (the pkcs11 one is left to
// OpenSSL's cleanup at exit), after every key taken from them is freed. A program that loads one
// calls this before it ends: a provider's context (a TPM connection) is freed only by its
// unloading, and at exit OpenSSL's own cleanup can run before static destructors could unload it.
void UnloadProviders();

// The key at source.location, a store URI. For a pkcs11: URI, the module
// is probed first (Host/Pkcs11Probe.h), so that each cause (no module, no
// token, a wrong PIN, no object) has its own message; the pkcs11 provider
// is then given the module (--pkcs11-module, the URI's module-path, else
// its own configuration). Throws std::runtime_error naming the URI
// (redacted) and the cause.
std::unique_ptr<RsaKey::Handle> LoadFromStore(const KeySource &source, bool *isPrivate);

}  // namespace host

#endif  // HOST_RSAKEYSTORE_H_
