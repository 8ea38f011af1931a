// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool help [COMMAND] and flashtool version.
#include "Tools/flashtool/Commands.h"

#ifndef FLASHTOOL_VERSION
// Applies when the build does not define the macro; the command then prints "flashtool
// unversioned".
#define FLASHTOOL_VERSION "unversioned"
#endif

namespace flashtool {
namespace {

// Prints help or the version to the text stream. Help is looked up by command name through Output,
// so no command list is kept here.
class HelpCommand : public Command {
 public:
  std::string Name() const override { return "help"; }
  void Define(CommandLine &line) override { line.Option("COMMAND", command_); }

  int Run(Output &out) override {
    std::string name;
    // Joins the words with single spaces to match Name(): "ffs" and "peim" become "ffs peim".
    // Without words the name stays empty and is looked up as such.
    for (const std::string &word : command_) name += (name.empty() ? "" : " ") + word;
    const std::string help = out.HelpOf(name);
    // Empty text means an unknown command, so a command whose help was empty could not be found
    // here.
    if (help.empty()) {
      throw ToolError("arguments", "no command '" + name + "' (flashtool help lists them)",
                      kExitUsage);
    }
    out.Text() << help;
    return kExitDone;
  }

 private:
  std::vector<std::string> command_;
};

class VersionCommand : public Command {
 public:
  std::string Name() const override { return "version"; }
  void Define(CommandLine &) override {}
  int Run(Output &out) override {
    out.Text() << "flashtool " << FLASHTOOL_VERSION << "\n";
    return kExitDone;
  }
};

}  // namespace

std::unique_ptr<Command> MakeHelpCommand() { return std::make_unique<HelpCommand>(); }
std::unique_ptr<Command> MakeVersionCommand() { return std::make_unique<VersionCommand>(); }

}  // namespace flashtool
