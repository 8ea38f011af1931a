// SPDX-License-Identifier: BSD-2-Clause-Patent
// One flashtool command: the options it takes, bound to its own members,
// and what it does with them. The commands are listed in one table
// (Commands.h); the command line, its --help and the manual page come from
// the manual (flashtool.md), whose rows CommandLine looks each option up in.
#ifndef TOOLS_FLASHTOOL_COMMAND_H_
#define TOOLS_FLASHTOOL_COMMAND_H_

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Tools/flashtool/Report.h"
#include "Tools/flashtool/ToolError.h"

namespace CLI {
class App;
}

namespace flashtool {

// Binds a command's options to its members, each described by its row in
// the manual: the command's own table, or a shared group's ("key options",
// "layout options", "report options"). Options are taken as text and
// checked by the command, so that a wrong value is bad input (exit 2) and
// only the command line's own faults are usage (exit 64). A name the manual
// does not describe is a fault of the program (std::logic_error).
class CommandLine {
 public:
  CommandLine(CLI::App &app, std::string command) : app_(app), command_(std::move(command)) {}
  void Option(const std::string &name, std::string &value, const char *group = nullptr);
  void Option(const std::string &name, std::optional<std::string> &value,
              const char *group = nullptr);
  // Repeatable, or a positional taking several values.
  void Option(const std::string &name, std::vector<std::string> &values,
              const char *group = nullptr);
  void Flag(const std::string &name, bool &value, const char *group = nullptr);

 private:
  std::string Describe(const std::string &name, const char *group, std::string *names,
                       std::string *value) const;
  CLI::App &app_;
  std::string command_;
};

// Where a command reports: its text or JSON report (unless quiet), on
// standard output, or on standard error when the command writes its output
// there; and, for help, the help text of any command.
class Output {
 public:
  Output(std::ostream &out, std::ostream &err, std::function<std::string(const std::string &)> help)
      : out_(out), err_(err), help_(std::move(help)) {}
  void Print(const Report &report, bool json, bool quiet);
  // The report goes to standard error from now on.
  void ReportOnStandardError() { reportToError_ = true; }
  std::ostream &Text() { return reportToError_ ? err_ : out_; }
  std::string HelpOf(const std::string &command) const { return help_(command); }

 private:
  std::ostream &out_, &err_;
  std::function<std::string(const std::string &)> help_;
  bool reportToError_ = false;
};

class Command {
 public:
  virtual ~Command() = default;
  // The command's name: "sign", or "ffs peim" for a command under another.
  virtual std::string Name() const = 0;
  virtual void Define(CommandLine &line) = 0;
  // Runs once the options are parsed and returns the exit status; bad
  // input and usage faults are thrown as ToolError.
  virtual int Run(Output &out) = 0;
};

// The `--json` and `-q` of a command with a report.
struct ReportFlags {
  bool json = false;
  bool quiet = false;
  void Define(CommandLine &line) {
    line.Flag("--json", json, "report options");
    line.Flag("-q", quiet, "report options");
  }
};

// A required option that is missing: a usage fault (exit 64).
void Require(bool given, const std::string &option, const std::string &command);

// `value` of `option` when it is one of `allowed`; bad input otherwise.
const std::string &OneOf(const std::string &value, const std::string &option,
                         const std::vector<std::string> &allowed);

// A non-negative decimal number; bad input otherwise.
uint64_t Number(const std::string &value, const std::string &option);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_COMMAND_H_
