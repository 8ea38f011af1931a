// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/Manual.h"

#include <set>
#include <stdexcept>

#include "ManualText.h"  // made from flashtool.md by manual.py

namespace flashtool {
namespace {

std::set<const manual::Option *> &Defined() {
  static std::set<const manual::Option *> defined;
  return defined;
}

// Whether `name` is one of the comma-separated `names`.
bool Names(const std::string &names, const std::string &name) {
  size_t start = 0;
  for (;;) {
    const size_t end = names.find(',', start);
    if (names.compare(start, end == std::string::npos ? std::string::npos : end - start, name) ==
        0) {
      return true;
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

ManualOption ManualOptionOf(const std::string &section, const std::string &name) {
  for (const manual::Option &row : manual::kOptions) {
    if (section == row.section && Names(row.names, name)) {
      Defined().insert(&row);
      return {row.names, row.value, row.text};
    }
  }
  throw std::logic_error("the manual (flashtool.md) describes no option " + name + " of " +
                         section);
}

ManualCommand ManualCommandOf(const std::string &command) {
  for (const manual::Command &row : manual::kCommands) {
    if (command == row.name) return {row.summary, row.synopsis};
  }
  throw std::logic_error("the manual (flashtool.md) describes no command " + command);
}

const char *ManualExitStatus() { return manual::kExitStatus; }
const char *ManualIntro() { return manual::kIntro; }

std::vector<std::string> ManualRowsNotDefined() {
  std::vector<std::string> rows;
  for (const manual::Option &row : manual::kOptions) {
    if (Defined().count(&row) == 0) rows.push_back(std::string(row.section) + ": " + row.names);
  }
  return rows;
}

}  // namespace flashtool
