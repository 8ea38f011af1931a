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

using ReportList = std::vector<std::shared_ptr<const Report>>;

// A field's value; a nested report prints "label value, ..." for people
// and as an object in JSON, a list of them "...; ..." and as an array.
// Strings that are not UTF-8 (file names may be anything) are written into
// JSON with U+FFFD for each byte that is not part of a UTF-8 sequence.
using ReportValue =
    std::variant<std::string, uint64_t, bool, Absent, std::shared_ptr<const Report>, ReportList>;

class Report {
 public:
  // `key` names the field in JSON, `label` for people; a field without a
  // label is for scripts only.
  Report &Add(const std::string &key, const std::string &label, ReportValue value);
  Report &Add(const std::string &key, const std::string &label, const char *value) {
    return Add(key, label, std::string(value));
  }
  Report &Add(const std::string &key, const std::string &label, const Report &nested) {
    return Add(key, label, ReportValue(std::make_shared<const Report>(nested)));
  }
  Report &Add(const std::string &key, const std::string &label, const std::vector<Report> &list) {
    ReportList reports;
    for (const Report &r : list) reports.push_back(std::make_shared<const Report>(r));
    return Add(key, label, ReportValue(std::move(reports)));
  }
  void PrintText(std::ostream &out) const;
  void PrintJson(std::ostream &out) const;
  void Print(std::ostream &out, bool json) const { json ? PrintJson(out) : PrintText(out); }
  std::string JsonObject() const;

 private:
  struct Field {
    std::string key, label;
    ReportValue value;
  };
  std::vector<Field> fields_;
  static std::string Text(const ReportValue &value);
  static std::string Json(const ReportValue &value);
  std::string InlineText() const;
};

// An offset and a length, as the regions and volumes are given.
Report Extent(uint64_t offset, uint64_t length);

// `text` as a JSON string (quoted, escaped, UTF-8 with U+FFFD for bytes
// outside UTF-8 sequences).
std::string JsonString(const std::string &text);

// The `dry_run` field: for people only when the run was one.
inline Report &AddDryRun(Report &report, bool dryRun) {
  return report.Add("dry_run", dryRun ? "dry run (nothing written)" : "", dryRun);
}

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_REPORT_H_
