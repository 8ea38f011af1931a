// SPDX-License-Identifier: BSD-2-Clause-Patent
// PKCS#11 URIs (RFC 7512), parsed before any module is loaded: the path
// attributes that name the token and the object, and the query attributes
// that say where the module and the PIN are.
//
//   pkcs11:token=fw;object=release;type=private?module-path=/usr/lib/x.so
//
// Values are percent-decoded. A URI is shown only in its redacted form:
// no query attribute's value and no pin-value's, in whatever case or
// encoding, ever appears in a message.
#ifndef HOST_PKCS11URI_H_
#define HOST_PKCS11URI_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

class Pkcs11Uri {
 public:
  // Throws std::runtime_error naming the redacted URI and what is wrong: a
  // PIN in it (pin-value, in either part: a secret on the command line),
  // not a pkcs11: URI, an attribute without "=", an attribute RFC 7512 does
  // not define in that part (vendor "x-" attributes excepted), a value
  // given twice, a bad percent-encoding, or a type other than public,
  // private, cert, secret-key and data.
  static Pkcs11Uri Parse(const std::string &text);

  // The decoded value of a path or query attribute.
  std::optional<std::string> Path(const std::string &name) const;
  std::optional<std::string> Query(const std::string &name) const;

  // The URI as given, redacted (RedactPkcs11Uri).
  const std::string &Shown() const { return shown_; }
  // "pkcs11:" and the path attributes alone, as given: what the pkcs11
  // provider is given (the module and the PIN reach it apart).
  const std::string &Locator() const { return locator_; }

 private:
  std::vector<std::pair<std::string, std::string>> path_, query_;
  std::string shown_, locator_;
};

// The URI as it may be shown, parsed or not: every query attribute's value
// replaced by "REDACTED" (a query attribute without "=" wholly), and the
// value of a pin-value among the path attributes, its name in any case or
// percent-encoding.
std::string RedactPkcs11Uri(const std::string &text);

}  // namespace host

#endif  // HOST_PKCS11URI_H_
