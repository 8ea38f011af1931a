// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool's command line: built from the command table (Commands.h) and
// the manual (Manual.h), parsed, and the chosen command run. Every failure,
// the command line's own and a command's, ends the one way: one line on
// stderr, one JSON object on stdout with --json, and the exit status of its
// class (ToolError.h). An unknown command or option is named, with the
// nearest known one.
#ifndef TOOLS_FLASHTOOL_CLI_H_
#define TOOLS_FLASHTOOL_CLI_H_

#include <ostream>
#include <string>
#include <vector>

namespace flashtool {

int RunCommandLine(int argc, char **argv, std::ostream &out, std::ostream &err);

// Whether the manual and the commands agree: every command defined, then
// the manual's option rows none of them defined (none, when they agree).
std::vector<std::string> ManualRowsNoCommandDefines();

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_CLI_H_
