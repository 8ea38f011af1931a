// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/Pkcs11Uri.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace host {
namespace {

constexpr const char *kScheme = "pkcs11:";

// RFC 7512, section 2.3: the attributes of the path and of the query.
constexpr std::array<const char *, 13> kPathAttributes = {"token",
                                                          "manufacturer",
                                                          "serial",
                                                          "model",
                                                          "library-manufacturer",
                                                          "library-version",
                                                          "library-description",
                                                          "object",
                                                          "type",
                                                          "id",
                                                          "slot-description",
                                                          "slot-manufacturer",
                                                          "slot-id"};
constexpr std::array<const char *, 4> kQueryAttributes = {"pin-source", "pin-value", "module-name",
                                                          "module-path"};
constexpr std::array<const char *, 5> kObjectTypes = {"public", "private", "cert", "secret-key",
                                                      "data"};

template <size_t n>
bool OneOf(const std::string &name, const std::array<const char *, n> &names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Lowercase(std::string text) {
  for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text percent-decoded where it can be (a bad escape stays as it is):
// for recognising an attribute name, however it is spelt.
std::string Decoded(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
    } else {
      out += char(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

// Whether an attribute, by its name in any case or encoding, is a PIN.
bool IsPin(const std::string &name) { return Lowercase(Decoded(name)) == "pin-value"; }

// Attributes of one part, split at `separator`, as (name, decoded value).
std::vector<std::pair<std::string, std::string>> Attributes(const std::string &part, char separator,
                                                            const std::string &shown) {
  std::vector<std::pair<std::string, std::string>> attributes;
  if (part.empty()) return attributes;
  size_t at = 0;
  for (;;) {
    size_t end = part.find(separator, at);
    std::string attribute = part.substr(at, end == std::string::npos ? end : end - at);
    size_t equals = attribute.find('=');
    if (equals == std::string::npos || equals == 0) {
      // Not shown: what was meant as a value may be a secret.
      throw std::runtime_error(shown + ": malformed PKCS#11 URI (RFC 7512): attribute " +
                               std::to_string(attributes.size() + 1) + " of the " +
                               (separator == ';' ? "path" : "query") + " is no name=value");
    }
    std::string name = attribute.substr(0, equals), value;
    for (size_t i = equals + 1; i < attribute.size(); ++i) {
      if (attribute[i] != '%') {
        value += attribute[i];
        continue;
      }
      int high = i + 2 < attribute.size() ? HexDigit(attribute[i + 1]) : -1;
      int low = high >= 0 ? HexDigit(attribute[i + 2]) : -1;
      if (low < 0) {
        throw std::runtime_error(shown +
                                 ": malformed PKCS#11 URI (RFC 7512): a bad "
                                 "percent-encoding in '" +
                                 name + "'");
      }
      value += char(high * 16 + low);
      i += 2;
    }
    attributes.emplace_back(name, value);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return attributes;
}

template <size_t n>
void CheckNames(const std::vector<std::pair<std::string, std::string>> &attributes,
                const std::array<const char *, n> &known, const char *part,
                const std::string &shown) {
  for (size_t i = 0; i < attributes.size(); ++i) {
    const std::string &name = attributes[i].first;
    if (!OneOf(name, known) && name.rfind("x-", 0) != 0) {
      throw std::runtime_error(shown + ": malformed PKCS#11 URI (RFC 7512): '" + name + "' is no " +
                               part + " attribute");
    }
    for (size_t j = 0; j < i; ++j) {
      if (attributes[j].first == name) {
        throw std::runtime_error(shown + ": malformed PKCS#11 URI (RFC 7512): '" + name +
                                 "' is given twice");
      }
    }
  }
}

std::optional<std::string> Find(const std::vector<std::pair<std::string, std::string>> &list,
                                const std::string &name) {
  for (const auto &[key, value] : list) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string RedactPkcs11Uri(const std::string &text) {
  // Path attributes up to '?', separated by ';'; query attributes after it,
  // separated by '&'. Every query value goes (pin-value, in whatever case
  // or percent-encoding, among them), and a pin-value among the path
  // attributes, where some tools put it.
  const size_t question = text.find('?');
  std::string out;
  size_t start = 0;
  for (size_t end; start <= std::min(question, text.size()); start = end + 1) {
    end = std::min(text.find(';', start), question);
    const std::string attribute = text.substr(start, end - start);
    const size_t equals = attribute.find('=');
    const bool pin = equals != std::string::npos && IsPin(attribute.substr(0, equals));
    out += pin ? attribute.substr(0, equals + 1) + "REDACTED" : attribute;
    if (end == question || end == std::string::npos) break;
    out += ';';
  }
  if (question == std::string::npos) return out;
  out += '?';
  std::string query = text.substr(question + 1);
  for (size_t at = 0, end; at <= query.size(); at = end + 1) {
    end = query.find('&', at);
    const std::string attribute = query.substr(at, end == std::string::npos ? end : end - at);
    const size_t equals = attribute.find('=');
    out += equals == std::string::npos ? "REDACTED" : attribute.substr(0, equals + 1) + "REDACTED";
    if (end == std::string::npos) break;
    out += '&';
  }
  return out;
}

Pkcs11Uri Pkcs11Uri::Parse(const std::string &text) {
  Pkcs11Uri uri;
  uri.shown_ = RedactPkcs11Uri(text);
  if (text.rfind(kScheme, 0) != 0) {
    throw std::runtime_error(uri.shown_ + ": not a PKCS#11 URI (they begin with pkcs11:)");
  }
  const std::string body = text.substr(std::string(kScheme).size());
  const size_t question = body.find('?');
  const std::string path = body.substr(0, question);
  const std::string query = question == std::string::npos ? "" : body.substr(question + 1);
  uri.path_ = Attributes(path, ';', uri.shown_);
  uri.query_ = Attributes(query, '&', uri.shown_);
  // A PIN is refused as such wherever it stands (some tools put pin-value
  // among the path attributes).
  auto pin = [](const auto &attribute) { return IsPin(attribute.first); };
  if (std::any_of(uri.path_.begin(), uri.path_.end(), pin) ||
      std::any_of(uri.query_.begin(), uri.query_.end(), pin)) {
    throw std::runtime_error(uri.shown_ +
                             ": the URI carries a PIN (pin-value); give it with --pin-source");
  }
  CheckNames(uri.path_, kPathAttributes, "path", uri.shown_);
  CheckNames(uri.query_, kQueryAttributes, "query", uri.shown_);
  if (auto type = uri.Path("type"); type && !OneOf(*type, kObjectTypes)) {
    throw std::runtime_error(uri.shown_ + ": malformed PKCS#11 URI (RFC 7512): type '" + *type +
                             "' is none of public, private, cert, secret-key and data");
  }
  uri.locator_ = kScheme + path;
  return uri;
}

std::optional<std::string> Pkcs11Uri::Path(const std::string &name) const {
  return Find(path_, name);
}

std::optional<std::string> Pkcs11Uri::Query(const std::string &name) const {
  return Find(query_, name);
}

}  // namespace host
