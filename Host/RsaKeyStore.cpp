// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/RsaKeyStore.h"

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/store.h>
#include <openssl/ui.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "Host/Pkcs11Probe.h"
#include "Host/Pkcs11Uri.h"

namespace host {

namespace {

// The Debian packages of the providers a key location may need.
const std::map<std::string, std::string> kProviderPackages = {
    {"pkcs11", "pkcs11-provider"},
    {"tpm2", "tpm2-openssl"},
};

std::string Scheme(const std::string &location) {
  const size_t colon = location.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  for (size_t i = 0; i < colon; ++i) {
    const char c = location[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-'))) {
      return "";
    }
  }
  return location.substr(0, colon);
}

// A UI that never asks anyone: a prompt (a token's PIN, a TPM key's
// authorization) is answered with the secret the caller gave, and without
// one it fails, instead of reading the terminal or standard input, which
// would stall a signing pipeline.
UI_METHOD *Answering() {
  static UI_METHOD *method = [] {
    UI_METHOD *m = UI_create_method("flashtool: no prompts");
    UI_method_set_reader(m, [](UI *ui, UI_STRING *prompt) {
      const auto *secret = static_cast<const std::string *>(UI_get0_user_data(ui));
      const UI_string_types type = UI_get_string_type(prompt);
      if (secret == nullptr || (type != UIT_PROMPT && type != UIT_VERIFY)) return 0;
      return UI_set_result_ex(ui, prompt, secret->c_str(), int(secret->size())) == 0 ? 1 : 0;
    });
    return m;
  }();
  return method;
}

// The pkcs11 provider, told which module to use where the caller names one
// (it reads the module from PKCS11_PROVIDER_MODULE when it starts).
void LoadPkcs11Provider(const Pkcs11Uri &uri, const std::string &module) {
  if (!module.empty()) setenv("PKCS11_PROVIDER_MODULE", module.c_str(), 1);
  LoadProvider("pkcs11", uri.Shown());
}

struct StoreCloser {
  void operator()(OSSL_STORE_CTX *store) const { OSSL_STORE_close(store); }
};

// The first key of the kind wanted at `uri` (private, public, or a
// certificate's public key), or null.
EVP_PKEY *FirstKey(const std::string &uri, const KeySource &source, bool wantPrivate,
                   bool *isPrivate) {
  std::string secret = source.secret.value_or("");
  const char *query = source.propertyQuery.empty() ? nullptr : source.propertyQuery.c_str();
  std::unique_ptr<OSSL_STORE_CTX, StoreCloser> store(
      OSSL_STORE_open_ex(uri.c_str(), nullptr, query, Answering(),
                         source.secret ? &secret : nullptr, nullptr, nullptr, nullptr));
  if (!store) return nullptr;
  EVP_PKEY *found = nullptr;
  while (found == nullptr && !OSSL_STORE_eof(store.get())) {
    OSSL_STORE_INFO *info = OSSL_STORE_load(store.get());
    if (info == nullptr) break;
    const int type = OSSL_STORE_INFO_get_type(info);
    if (type == OSSL_STORE_INFO_PKEY && wantPrivate) {
      found = OSSL_STORE_INFO_get1_PKEY(info);
      *isPrivate = true;
    } else if (type == OSSL_STORE_INFO_PUBKEY && !wantPrivate) {
      found = OSSL_STORE_INFO_get1_PUBKEY(info);
    } else if (type == OSSL_STORE_INFO_PKEY && !wantPrivate) {
      found = OSSL_STORE_INFO_get1_PKEY(info);  // the key pair's public half serves
    } else if (type == OSSL_STORE_INFO_CERT && !wantPrivate) {
      found = X509_get_pubkey(OSSL_STORE_INFO_get0_CERT(info));
    }
    OSSL_STORE_INFO_free(info);
  }
  return found;
}

// A pkcs11: URI's location for the provider, with what it takes of it: the
// path attributes (the object) and, as the provider reads them, nothing of
// the query (the module is set apart, the PIN comes through the UI).
std::string Pkcs11Location(const KeySource &source, bool *wantPrivate) {
  const Pkcs11Uri uri = Pkcs11Uri::Parse(source.location);
  if (uri.Query("module-name")) {
    throw std::runtime_error(uri.Shown() +
                             ": module-name is not supported; name the module's file with "
                             "module-path or --pkcs11-module");
  }
  const std::string type = uri.Path("type").value_or("");
  if (type == "secret-key" || type == "data") {
    throw std::runtime_error(uri.Shown() + ": type=" + type + " is no RSA key");
  }
  *wantPrivate = type == "private" || (type.empty() && source.secret);
  if (type == "private" && !source.secret) {
    throw std::runtime_error(
        uri.Shown() +
        ": a private key in a token needs the token's PIN: give it with --pin-source");
  }
  // The module the provider will use, named by the caller or the URI; else
  // the provider's own configuration (or its environment's).
  const std::string named = !source.pkcs11Module.empty() ? source.pkcs11Module
                            : uri.Query("module-path")   ? *uri.Query("module-path")
                                                         : "";
  const char *configured = std::getenv("PKCS11_PROVIDER_MODULE");
  const std::string probed = !named.empty()          ? named
                             : configured != nullptr ? configured
                                                     : kDefaultPkcs11Module;
  // Each cause its own message, before the provider, which tells few apart.
  ProbePkcs11Key(uri, probed, *wantPrivate ? source.secret : std::nullopt);
  LoadPkcs11Provider(uri, named);
  return uri.Locator();
}

}  // namespace

bool IsStoreUri(const std::string &location) {
  const std::string scheme = Scheme(location);
  if (scheme.empty() || scheme == "file") return false;
  std::error_code error;
  return !std::filesystem::exists(location, error);
}

namespace {

struct Unload {
  void operator()(OSSL_PROVIDER *provider) const { OSSL_PROVIDER_unload(provider); }
};

// The providers this process loaded, by name; null where the configuration
// loaded it. Never destroyed at exit, where OpenSSL may be gone already:
// UnloadProviders empties it.
std::map<std::string, std::unique_ptr<OSSL_PROVIDER, Unload>> &LoadedProviders() {
  static auto *loaded = new std::map<std::string, std::unique_ptr<OSSL_PROVIDER, Unload>>;
  return *loaded;
}

}  // namespace

void UnloadProviders() {
  // The pkcs11 provider (1.0) closes its token sessions in OpenSSL's cleanup
  // at exit, after its unloading has finalised the token's module: closed
  // now, those sessions crash SoftHSM2. It stays loaded, and tears down
  // whole in that cleanup.
  auto &loaded = LoadedProviders();
  for (auto provider = loaded.begin(); provider != loaded.end();) {
    provider = provider->first == "pkcs11" ? std::next(provider) : loaded.erase(provider);
  }
}

void LoadProvider(const std::string &name, const std::string &wanted_by) {
  auto &loaded = LoadedProviders();
  if (loaded.count(name) != 0) return;
  if (OSSL_PROVIDER_available(nullptr, name.c_str()) == 1) {
    loaded[name] = nullptr;  // the configuration loaded it
    return;
  }
  // The TPM software stack logs its own errors on stderr, line after line:
  // the caller's one-line message says what failed.
  if (name == "tpm2") setenv("TSS2_LOG", "all+none", 0);
  OSSL_PROVIDER *provider = OSSL_PROVIDER_try_load(nullptr, name.c_str(), 1);
  if (provider == nullptr) {
    ERR_clear_error();
    auto package = kProviderPackages.find(name);
    throw std::runtime_error(
        wanted_by + ": OpenSSL has no provider named " + name +
        (package != kProviderPackages.end() ? " (Debian: " + package->second + ")" : ""));
  }
  loaded[name].reset(provider);
}

std::unique_ptr<RsaKey::Handle> LoadFromStore(const KeySource &source, bool *isPrivate) {
  const std::string scheme = Scheme(source.location);
  bool wantPrivate = source.secret.has_value();
  std::string uri = source.location, shown = source.location;
  if (scheme == "pkcs11") {
    uri = Pkcs11Location(source, &wantPrivate);
    shown = Pkcs11Uri::Parse(source.location).Shown();
  } else {
    shown = RedactPkcs11Uri(source.location);
    if (scheme == "handle") LoadProvider("tpm2", shown);
    // A TPM's key is private unless only its public half is asked for.
    wantPrivate = true;
  }
  *isPrivate = false;
  auto handle = std::make_unique<RsaKey::Handle>();
  handle->inToken = true;
  handle->propertyQuery = source.propertyQuery;
  handle->key = FirstKey(uri, source, wantPrivate, isPrivate);
  if (handle->key == nullptr && wantPrivate && scheme != "pkcs11") {
    ERR_clear_error();
    handle->key = FirstKey(uri, source, false, isPrivate);
  }
  if (handle->key == nullptr) {
    FailWithOpenSslReason(shown + ": no loaded provider gives a key there" +
                          (scheme == "handle"   ? " (is the TPM reachable: TPM2OPENSSL_TCTI?)"
                           : scheme == "pkcs11" ? ""
                                                : " (name the provider that opens " + scheme +
                                                      ": URIs with --provider)"));
  }
  if (!EVP_PKEY_is_a(handle->key, "RSA")) throw std::runtime_error(shown + ": not an RSA key");
  return handle;
}

}  // namespace host
