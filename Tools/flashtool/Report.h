// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a command found, printed for people (one "label: value" line per
// field) or as one JSON object for scripts (--json). The JSON field names
// are stable: scripts may rely on them; new fields may be added.
#ifndef TOOLS_FLASHTOOL_REPORT_H_
#define TOOLS_FLASHTOOL_REPORT_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace flashtool {

class Report;
struct Absent {};  // JSON null, "none" for people

// A field's value; a nested report prints "label value, ..." for people
// and as an object in JSON.
using ReportValue =
    std::variant<std::string, uint64_t, bool, Absent, std::shared_ptr<const Report>>;

class Report {
 public:
  // `key` names the field in JSON, `label` for people.
  Report &Add(const std::string &key, const std::string &label, ReportValue value);
  Report &Add(const std::string &key, const std::string &label, const char *value) {
    return Add(key, label, std::string(value));
  }
  Report &Add(const std::string &key, const std::string &label, const Report &nested) {
    return Add(key, label, ReportValue(std::make_shared<const Report>(nested)));
  }
  void PrintText(std::ostream &out) const;
  void PrintJson(std::ostream &out) const;
  void Print(std::ostream &out, bool json) const { json ? PrintJson(out) : PrintText(out); }

 private:
  struct Field {
    std::string key, label;
    ReportValue value;
  };
  std::vector<Field> fields_;
  static std::string Text(const ReportValue &value);
  static std::string Json(const ReportValue &value);
  std::string InlineText() const;
  std::string JsonObject() const;
};

// An offset and a length, as the regions and volumes are given.
Report Extent(uint64_t offset, uint64_t length);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_REPORT_H_
