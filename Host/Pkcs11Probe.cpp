// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/Pkcs11Probe.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace host {
namespace {

[[noreturn]] void Fail(const Pkcs11Uri &uri, const std::string &what) {
  throw std::runtime_error(uri.Shown() + ": " + what);
}

// A fixed-width, blank-padded field of the token's information, trimmed.
std::string Field(const CK_UTF8CHAR *bytes, size_t size) {
  std::string text(reinterpret_cast<const char *>(bytes), size);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The module, loaded and initialised for the probe, closed again after it.
class Module {
 public:
  Module(const Pkcs11Uri &uri, const std::string &path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char *reason = ::dlerror();
      Fail(uri, "cannot load the PKCS#11 module " + path + ": " +
                    (reason != nullptr ? reason : "unknown reason"));
    }
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_, "C_GetFunctionList"));
    if (getList == nullptr || getList(&functions_) != CKR_OK || functions_ == nullptr) {
      ::dlclose(handle_);
      Fail(uri, path + " is no PKCS#11 module (it has no C_GetFunctionList)");
    }
    CK_RV rv = functions_->C_Initialize(nullptr);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
      ::dlclose(handle_);
      Fail(uri,
           "the PKCS#11 module " + path + " does not start (CK_RV " + std::to_string(rv) + ")");
    }
  }
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
  ~Module() {
    functions_->C_Finalize(nullptr);
    ::dlclose(handle_);
  }
  CK_FUNCTION_LIST *operator->() const { return functions_; }

 private:
  void *handle_ = nullptr;
  CK_FUNCTION_LIST *functions_ = nullptr;
};

bool Matches(const std::optional<std::string> &wanted, const std::string &actual) {
  return !wanted || *wanted == actual;
}

// The first slot whose token the URI's token and slot attributes describe.
// `present` lists the tokens there are, for the message when none matches.
std::optional<CK_SLOT_ID> FindToken(const Module &module, const Pkcs11Uri &uri,
                                    std::string *present) {
  CK_ULONG count = 0;
  if (module->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return std::nullopt;
  std::vector<CK_SLOT_ID> slots(count);
  if (count == 0 || module->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) {
    return std::nullopt;
  }
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO token;
    CK_SLOT_INFO info;
    if (module->C_GetTokenInfo(slot, &token) != CKR_OK ||
        module->C_GetSlotInfo(slot, &info) != CKR_OK) {
      continue;
    }
    const std::string label = Field(token.label, sizeof token.label);
    *present += (present->empty() ? "'" : ", '") + label + "'";
    if (Matches(uri.Path("token"), label) &&
        Matches(uri.Path("manufacturer"),
                Field(token.manufacturerID, sizeof token.manufacturerID)) &&
        Matches(uri.Path("serial"), Field(token.serialNumber, sizeof token.serialNumber)) &&
        Matches(uri.Path("model"), Field(token.model, sizeof token.model)) &&
        Matches(uri.Path("slot-description"),
                Field(info.slotDescription, sizeof info.slotDescription)) &&
        Matches(uri.Path("slot-manufacturer"),
                Field(info.manufacturerID, sizeof info.manufacturerID)) &&
        Matches(uri.Path("slot-id"), std::to_string(slot))) {
      return slot;
    }
  }
  return std::nullopt;
}

// The object classes the URI's type stands for; without a type, the public
// kinds and, when logged in, private keys.
std::vector<CK_OBJECT_CLASS> Classes(const Pkcs11Uri &uri, bool loggedIn) {
  const std::string type = uri.Path("type").value_or("");
  if (type == "private") return {CKO_PRIVATE_KEY};
  if (type == "public") return {CKO_PUBLIC_KEY};
  if (type == "cert") return {CKO_CERTIFICATE};
  if (type == "secret-key") return {CKO_SECRET_KEY};
  if (type == "data") return {CKO_DATA};
  if (loggedIn) return {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE};
  return {CKO_PUBLIC_KEY, CKO_CERTIFICATE};
}

bool HoldsObject(const Module &module, CK_SESSION_HANDLE session, const Pkcs11Uri &uri,
                 CK_OBJECT_CLASS objectClass) {
  std::string label = uri.Path("object").value_or(""), id = uri.Path("id").value_or("");
  std::vector<CK_ATTRIBUTE> attributes = {{CKA_CLASS, &objectClass, sizeof objectClass}};
  if (uri.Path("object")) attributes.push_back({CKA_LABEL, label.data(), label.size()});
  if (uri.Path("id")) attributes.push_back({CKA_ID, id.data(), id.size()});
  if (module->C_FindObjectsInit(session, attributes.data(), attributes.size()) != CKR_OK) {
    return false;
  }
  CK_OBJECT_HANDLE object;
  CK_ULONG found = 0;
  CK_RV rv = module->C_FindObjects(session, &object, 1, &found);
  module->C_FindObjectsFinal(session);
  return rv == CKR_OK && found > 0;
}

std::string Describe(const Pkcs11Uri &uri) {
  std::string what = uri.Path("type").value_or("key or certificate");
  if (what == "private" || what == "public") what += " key";
  if (auto label = uri.Path("object")) what += " labelled '" + *label + "'";
  if (uri.Path("id")) what += " of the URI's id";
  return what;
}

}  // namespace

void ProbePkcs11Key(const Pkcs11Uri &uri, const std::string &modulePath,
                    const std::optional<std::string> &pin) {
  Module module(uri, modulePath);
  std::string present;
  std::optional<CK_SLOT_ID> slot = FindToken(module, uri, &present);
  if (!slot) {
    Fail(uri, "no token matches the URI in " + modulePath +
                  (present.empty() ? " (it holds no token)" : " (tokens: " + present + ")"));
  }
  CK_SESSION_HANDLE session;
  if (module->C_OpenSession(*slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
    Fail(uri, "cannot open a session with the token");
  }
  bool loggedIn = false;
  if (pin) {
    std::string copy = *pin;
    CK_RV rv = module->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(copy.data()),
                               copy.size());
    OPENSSL_cleanse(copy.data(), copy.size());
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LEN_RANGE) {
      module->C_CloseSession(session);
      Fail(uri, "the PIN is wrong");
    }
    if (rv == CKR_PIN_LOCKED) {
      module->C_CloseSession(session);
      Fail(uri, "the token's PIN is locked");
    }
    loggedIn = rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN;
  }
  bool found = false;
  for (CK_OBJECT_CLASS objectClass : Classes(uri, loggedIn)) {
    found = found || HoldsObject(module, session, uri, objectClass);
  }
  if (loggedIn) module->C_Logout(session);
  module->C_CloseSession(session);
  if (!found) {
    Fail(uri, "the token holds no " + Describe(uri) +
                  (loggedIn || uri.Path("type") == "public" ? "" : " visible without the PIN"));
  }
}

}  // namespace host
