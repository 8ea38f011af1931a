// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/Report.h"

#include <cstdio>

namespace flashtool {
namespace {

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

// A nested report reads "label value, label value" for people.
std::string Report::Text(const ReportValue &value) {
  if (const auto *s = std::get_if<std::string>(&value)) return *s;
  if (const auto *n = std::get_if<uint64_t>(&value)) return std::to_string(*n);
  if (const auto *b = std::get_if<bool>(&value)) return *b ? "yes" : "no";
  if (std::holds_alternative<Absent>(value)) return "none";
  return std::get<std::shared_ptr<const Report>>(value)->InlineText();
}

std::string Report::InlineText() const {
  std::string out;
  for (const Field &f : fields_) out += (out.empty() ? "" : ", ") + f.label + " " + Text(f.value);
  return out;
}

std::string Report::Json(const ReportValue &value) {
  if (const auto *s = std::get_if<std::string>(&value)) return JsonString(*s);
  if (const auto *n = std::get_if<uint64_t>(&value)) return std::to_string(*n);
  if (const auto *b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (std::holds_alternative<Absent>(value)) return "null";
  return std::get<std::shared_ptr<const Report>>(value)->JsonObject();
}

std::string Report::JsonObject() const {
  std::string out = "{";
  for (const Field &f : fields_)
    out += (out.size() > 1 ? ", " : "") + JsonString(f.key) + ": " + Json(f.value);
  return out + "}";
}

Report &Report::Add(const std::string &key, const std::string &label, ReportValue value) {
  fields_.push_back({key, label, std::move(value)});
  return *this;
}

void Report::PrintText(std::ostream &out) const {
  for (const Field &f : fields_) out << f.label << ": " << Text(f.value) << "\n";
}

void Report::PrintJson(std::ostream &out) const { out << JsonObject() << "\n"; }

Report Extent(uint64_t offset, uint64_t length) {
  return Report().Add("offset", "offset", offset).Add("length", "length", length);
}

}  // namespace flashtool
