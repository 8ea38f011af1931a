// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/Report.h"

#include <cstdio>

namespace flashtool {
namespace {

// The length of the UTF-8 sequence at text[at] (1 to 4), or 0 when the
// bytes there are no well-formed sequence (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
size_t Utf8Sequence(const std::string &text, size_t at) {
  // Past the end this gives 0, which no continuation range accepts, so a sequence cut off by the
  // end of the text needs no length test of its own.
  auto byte = [&](size_t i) { return i < text.size() ? (unsigned char)text[i] : 0u; };
  const unsigned lead = byte(at);
  auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  if (lead < 0x80) return 1;
  // Starts at C2 because C0 and C1 could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // Only the second byte's range depends on the lead: E0 80 80 is refused as overlong because 80
    // is below A0, and ED A0 80 as a surrogate because A0 is above 9F.
    unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // The same narrowing for four bytes: F4 8F BF BF is U+10FFFF, the last one accepted.
    unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = (unsigned char)text[at];
    const size_t length = Utf8Sequence(text, at);
    if (length == 0) {
      out += "\\ufffd";
      at += 1;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
      at += 1;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      at += 1;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out + "\"";
}

// A nested report reads "label value, label value" for people.
std::string Report::Text(const ReportValue &value) {
  // Tries the alternatives in turn and lets std::get take the last. A type added to ReportValue
  // needs a branch here and in Json, or std::get throws std::bad_variant_access.
  if (const auto *s = std::get_if<std::string>(&value)) return *s;
  if (const auto *n = std::get_if<uint64_t>(&value)) return std::to_string(*n);
  if (const auto *b = std::get_if<bool>(&value)) return *b ? "yes" : "no";
  if (std::holds_alternative<Absent>(value)) return "none";
  if (const auto *list = std::get_if<ReportList>(&value)) {
    std::string out;
    for (const auto &r : *list) out += (out.empty() ? "" : "; ") + r->InlineText();
    return out;
  }
  return std::get<std::shared_ptr<const Report>>(value)->InlineText();
}

std::string Report::InlineText() const {
  std::string out;
  for (const Field &f : fields_) {
    if (!f.label.empty()) out += (out.empty() ? "" : ", ") + f.label + " " + Text(f.value);
  }
  return out;
}

std::string Report::Json(const ReportValue &value) {
  if (const auto *s = std::get_if<std::string>(&value)) return JsonString(*s);
  if (const auto *n = std::get_if<uint64_t>(&value)) return std::to_string(*n);
  if (const auto *b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (std::holds_alternative<Absent>(value)) return "null";
  if (const auto *list = std::get_if<ReportList>(&value)) {
    std::string out = "[";
    // The bracket is already in `out`, so a size above 1, not emptiness, shows that an element
    // came before.
    for (const auto &r : *list) out += (out.size() > 1 ? ", " : "") + r->JsonObject();
    return out + "]";
  }
  return std::get<std::shared_ptr<const Report>>(value)->JsonObject();
}

// Fields keep the order in which they were added, and a key added twice appears twice.
std::string Report::JsonObject() const {
  std::string out = "{";
  for (const Field &f : fields_)
    out += (out.size() > 1 ? ", " : "") + JsonString(f.key) + ": " + Json(f.value);
  return out + "}";
}

// Returns the report itself so that calls can be chained; the value is taken by copy and moved
// into the field.
Report &Report::Add(const std::string &key, const std::string &label, ReportValue value) {
  fields_.push_back({key, label, std::move(value)});
  return *this;
}

void Report::PrintText(std::ostream &out) const {
  for (const Field &f : fields_) {
    if (!f.label.empty()) out << f.label << ": " << Text(f.value) << "\n";
  }
}

void Report::PrintJson(std::ostream &out) const { out << JsonObject() << "\n"; }

Report Extent(uint64_t offset, uint64_t length) {
  // Add returns a reference to the temporary, and the return copies the report before that
  // temporary is destroyed.
  return Report().Add("offset", "offset", offset).Add("length", "length", length);
}

}  // namespace flashtool
