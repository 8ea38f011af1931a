// SPDX-License-Identifier: BSD-2-Clause-Patent
// The manual (flashtool.md) as flashtool reads it: the tables manual.py
// makes of it at build time (ManualText.h), looked up by command and
// option.
#ifndef TOOLS_FLASHTOOL_MANUAL_H_
#define TOOLS_FLASHTOOL_MANUAL_H_

#include <string>
#include <vector>

namespace flashtool {

struct ManualOption {
  std::string names;  // CLI11's form: "-o,--output", "--key", or "IMAGE"
  std::string value;  // the value's name ("KEY"), empty for a flag or positional
  std::string text;
};

struct ManualCommand {
  std::string summary;
  std::string synopsis;
};

// The row of `name` (one of its names) in the table of `section` (a
// command, or a group of shared options), marked as defined; throws
// std::logic_error when there is none.
ManualOption ManualOptionOf(const std::string &section, const std::string &name);
// The command's summary and synopsis; throws std::logic_error without one.
ManualCommand ManualCommandOf(const std::string &command);
const char *ManualExitStatus();
const char *ManualIntro();

// The manual's option rows that no command has defined so far, as
// "section: names": none once every command is defined, when the manual
// and the commands agree.
std::vector<std::string> ManualRowsNotDefined();

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_MANUAL_H_
