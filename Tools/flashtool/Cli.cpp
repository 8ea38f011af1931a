// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Host/RsaKeyStore.h"
#include "Tools/flashtool/Commands.h"
#include "Tools/flashtool/Manual.h"
#include "Tools/flashtool/Report.h"

#ifndef FLASHTOOL_VERSION
#define FLASHTOOL_VERSION "unversioned"
#endif

namespace flashtool {
namespace {

// A command's full name: "sign", "ffs peim".
std::string FullName(const CLI::App *app) {
  std::string name = app->get_name();
  for (const CLI::App *parent = app->get_parent();
       parent != nullptr && parent->get_parent() != nullptr; parent = parent->get_parent()) {
    name = parent->get_name() + " " + name;
  }
  return name;
}

// --help with the manual's synopsis as its usage.
class ManualFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App *app, std::string name) const override {
    if (app->get_parent() == nullptr) {
      return "Usage: flashtool COMMAND [options]   (flashtool help COMMAND: its options)\n";
    }
    try {
      return "Usage:\n  " + ManualCommandOf(FullName(app)).synopsis + "\n";
    } catch (const std::logic_error &) {
      return CLI::Formatter::make_usage(app, std::move(name));
    }
  }
};

// The edit distance of two names, for suggestions.
size_t Distance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean X?)" for the nearest of `known`, when one is near: one
// the given name begins (-k for --key), else one within a few edits. The
// dashes of options are not counted.
std::string Suggestion(const std::string &given, const std::vector<std::string> &known) {
  auto bare = [](const std::string &name) { return name.substr(name.find_first_not_of('-')); };
  const std::string word = given.find_first_not_of('-') == std::string::npos ? given : bare(given);
  std::string best;
  size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
  for (const std::string &name : known) {
    if (name.size() <= 2 && name[0] == '-') continue;  // -h, -o: a long name says more
    const std::string other = name[0] == '-' ? bare(name) : name;
    if (!word.empty() && other.rfind(word, 0) == 0 && other != word)
      return " (did you mean " + name + "?)";
    const size_t distance = Distance(word, other);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best.empty() ? "" : " (did you mean " + best + "?)";
}

class CommandSet {
 public:
  CommandSet() : commands_(AllCommands()) {
    app_.description(ManualIntro());
    app_.formatter(std::make_shared<ManualFormatter>());
    app_.set_version_flag("-V,--version", std::string("flashtool ") + FLASHTOOL_VERSION);
    app_.footer(ManualExitStatus());
    for (const auto &command : commands_) {
      const std::string name = command->Name();
      CLI::App *parent = &app_;
      std::string leaf = name;
      if (const size_t space = name.find(' '); space != std::string::npos) {
        parent = Group(name.substr(0, space));
        leaf = name.substr(space + 1);
      }
      CLI::App *sub = parent->add_subcommand(leaf, ManualCommandOf(name).summary);
      sub->footer(ManualExitStatus());
      CommandLine line(*sub, name);
      command->Define(line);
      apps_.push_back(sub);
    }
  }

  CLI::App &App() { return app_; }

  // The command the parse chose, or null. `help NAME` parses as help and
  // the command NAME: then help is chosen, and *other is NAME.
  Command *Chosen(CLI::App **app, std::string *other = nullptr) {
    Command *chosen = nullptr;
    for (size_t i = 0; i < commands_.size(); ++i) {
      if (!apps_[i]->parsed()) continue;
      if (chosen == nullptr || commands_[i]->Name() == "help") {
        if (chosen != nullptr && other != nullptr) *other = chosen->Name();
        *app = apps_[i];
        chosen = commands_[i].get();
      } else if (other != nullptr) {
        *other = commands_[i]->Name();
      }
    }
    return chosen;
  }

  // The help of `name` ("" for the command list), or "" when there is no
  // such command.
  std::string HelpOf(const std::string &name) {
    // The formatter itself: App::help() would show the parsed command's.
    auto help = [](CLI::App *app) {
      return app->get_formatter()->make_help(app, app->get_name(), CLI::AppFormatMode::Normal);
    };
    if (name.empty()) return help(&app_);
    for (CLI::App *sub : apps_) {
      if (FullName(sub) == name) return help(sub);
    }
    return "";
  }

  std::vector<std::string> CommandNames() const {
    std::vector<std::string> names;
    for (const auto &command : commands_) names.push_back(command->Name());
    return names;
  }

 private:
  // A command that holds others ("ffs").
  CLI::App *Group(const std::string &name) {
    CLI::App *&group = groups_[name];
    if (group == nullptr) {
      group = app_.add_subcommand(
          name, "Firmware files: see " + name + " peim, " + name + " raw and " + name + " depex");
    }
    return group;
  }

  CLI::App app_{"flashtool"};
  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<CLI::App *> apps_;
  std::map<std::string, CLI::App *> groups_;

 public:
  // Whether a group was named without one of its commands.
  bool GroupWithoutCommand() const {
    for (const auto &[name, group] : groups_) {
      if (group->parsed()) return true;
    }
    return false;
  }
};

// The option names a command takes, for suggestions.
std::vector<std::string> OptionNames(const CLI::App *app) {
  std::vector<std::string> names;
  for (const CLI::Option *option : app->get_options()) {
    for (const std::string &l : option->get_lnames()) names.push_back("--" + l);
    for (const std::string &s : option->get_snames()) names.push_back("-" + s);
  }
  return names;
}

// What was wrong with the command line, in one line, and its class.
ToolError Explain(const CLI::ParseError &error, CommandSet &set) {
  CLI::App *app = nullptr;
  set.Chosen(&app);
  const std::vector<std::string> remaining = set.App().remaining(true);
  const std::string where = app != nullptr ? " of " + FullName(app) : "";
  const std::string see =
      " (see flashtool help" + (app != nullptr ? " " + FullName(app) : "") + ")";
  for (const std::string &argument : remaining) {
    if (argument.rfind('-', 0) == 0 && argument != "-") {
      const std::string name = argument.substr(0, argument.find('='));
      return ToolError(
          "arguments",
          "unknown option " + name + where +
              Suggestion(name, app != nullptr ? OptionNames(app) : OptionNames(&set.App())) + see,
          kExitUsage);
    }
  }
  if (app == nullptr && !remaining.empty()) {
    return ToolError("arguments",
                     "unknown command '" + remaining.front() + "'" +
                         Suggestion(remaining.front(), set.CommandNames()) +
                         " (flashtool help lists the commands)",
                     kExitUsage);
  }
  if (!remaining.empty()) {
    return ToolError("arguments", "unexpected argument '" + remaining.front() + "'" + where + see,
                     kExitUsage);
  }
  return ToolError("arguments", std::string(error.what()) + see, kExitUsage);
}

// A failure: its line on stderr and, for --json, one object on stdout, so
// that a script's JSON reader has something to read.
int Fail(std::ostream &out, std::ostream &err, bool json, const ToolError &error) {
  err << "flashtool: " << error.what() << "\n";
  if (json) {
    Report()
        .Add("status", "status", uint64_t(error.exitStatus()))
        .Add("stage", "stage", error.stage())
        .Add("reason", "reason", error.what())
        .PrintJson(out);
  }
  return error.exitStatus();
}

// Whether --json was asked for: the chosen command's flag, or, where the
// parse did not get that far, among the arguments it did not take.
bool JsonAsked(CommandSet &set) {
  CLI::App *app = nullptr;
  if (set.Chosen(&app) != nullptr && app->get_option_no_throw("--json") != nullptr &&
      app->get_option("--json")->count() > 0) {
    return true;
  }
  const std::vector<std::string> remaining = set.App().remaining(true);
  return std::find(remaining.begin(), remaining.end(), "--json") != remaining.end();
}

}  // namespace

int RunCommandLine(int argc, char **argv, std::ostream &out, std::ostream &err) {
  CommandSet set;
  try {
    set.App().parse(argc, argv);
  } catch (const CLI::Success &e) {  // --help or --version
    return set.App().exit(e, out, err);
  } catch (const CLI::ParseError &e) {
    return Fail(out, err, JsonAsked(set), Explain(e, set));
  }
  CLI::App *app = nullptr;
  std::string other;
  Command *command = set.Chosen(&app, &other);
  if (command == nullptr) {
    if (set.GroupWithoutCommand()) {
      return Fail(
          out, err, false,
          ToolError("arguments", "ffs needs peim, raw or depex (see flashtool help)", kExitUsage));
    }
    return Fail(out, err, false,
                ToolError("arguments", "give a command (flashtool help lists them)", kExitUsage));
  }
  Output output(out, err, [&set, other](const std::string &name) {
    return set.HelpOf(name.empty() ? other : name);
  });
  int status = 0;
  try {
    status = command->Run(output);
  } catch (const ToolError &e) {
    status = Fail(out, err, JsonAsked(set), e);
  } catch (const std::exception &e) {
    status = Fail(out, err, JsonAsked(set), ToolError("command", e.what()));
  }
  host::UnloadProviders();
  return status;
}

std::vector<std::string> ManualRowsNoCommandDefines() {
  CommandSet set;
  return ManualRowsNotDefined();
}

}  // namespace flashtool
