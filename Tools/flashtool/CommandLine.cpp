// SPDX-License-Identifier: BSD-2-Clause-Patent
// CommandLine, Output and the checks of option values (Command.h).
#include <CLI/CLI.hpp>
#include <algorithm>

#include "Tools/flashtool/Command.h"
#include "Tools/flashtool/Manual.h"

namespace flashtool {

// Binds a command's options to variables through CLI11 and checks option values after parsing.
// Names, value name and help text come from the manual through Describe, so each Option or Flag
// call needs a manual row for the name it passes. CLI11 keeps a reference to the bound variable
// and fills it during parsing, so the variable must outlive the parse. Require, OneOf and Number
// then turn a missing or bad value into a ToolError about the arguments.
std::string CommandLine::Describe(const std::string &name, const char *group, std::string *names,
                                  std::string *value) const {
  ManualOption row = group == nullptr ? ManualOptionOf(command_, name) : [&] {
    try {
      return ManualOptionOf(command_, name);
    } catch (const std::logic_error &) {
      // The command's own row wins; the group's shared row is the fallback, and a name in neither
      // throws from here.
      return ManualOptionOf(group, name);
    }
  }();
  *names = row.names;
  *value = row.value;
  return row.text;
}

void CommandLine::Option(const std::string &name, std::string &value, const char *group) {
  std::string names, valueName;
  const std::string text = Describe(name, group, &names, &valueName);
  CLI::Option *option = app_.add_option(names, value, text);
  option->type_name(valueName);
}

// The optional stays empty when the option is absent, so a caller can tell "not given" from an
// empty value.
void CommandLine::Option(const std::string &name, std::optional<std::string> &value,
                         const char *group) {
  std::string names, valueName;
  const std::string text = Describe(name, group, &names, &valueName);
  CLI::Option *option = app_.add_option(names, value, text);
  option->type_name(valueName);
}

void CommandLine::Option(const std::string &name, std::vector<std::string> &values,
                         const char *group) {
  std::string names, valueName;
  const std::string text = Describe(name, group, &names, &valueName);
  CLI::Option *option = app_.add_option(names, values, text);
  option->type_name(valueName);
}

void CommandLine::Flag(const std::string &name, bool &value, const char *group) {
  std::string names, valueName;
  const std::string text = Describe(name, group, &names, &valueName);
  app_.add_flag(names, value, text);
}

void Output::Print(const Report &report, bool json, bool quiet) {
  if (!quiet) report.Print(Text(), json);
}

void Require(bool given, const std::string &option, const std::string &command) {
  if (!given) {
    throw ToolError("arguments",
                    command + " needs " + option + " (see flashtool help " + command + ")",
                    kExitUsage);
  }
}

// Returns a reference to the value passed in, so the result lives no longer than that argument.
const std::string &OneOf(const std::string &value, const std::string &option,
                         const std::vector<std::string> &allowed) {
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return value;
  std::string list;
  for (const std::string &each : allowed) list += (list.empty() ? "" : ", ") + each;
  throw ToolError("arguments", option + " " + value + ": one of " + list);
}

uint64_t Number(const std::string &value, const std::string &option) {
  // stoull would accept signs and leading spaces, so only digits pass; 18 digits reach at most
  // 999,999,999,999,999,999, which fits 64 bits, so stoull cannot overflow.
  if (value.empty() || value.size() > 18 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw ToolError("arguments", option + " " + value + ": a decimal number");
  }
  return std::stoull(value);
}

}  // namespace flashtool
