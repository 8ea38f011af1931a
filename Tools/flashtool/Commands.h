// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every flashtool command, in the order `flashtool help` lists them: the
// one table the command line is built from. Each command's options and its
// work are in a file of its own (Tools/flashtool/Commands/).
#ifndef TOOLS_FLASHTOOL_COMMANDS_H_
#define TOOLS_FLASHTOOL_COMMANDS_H_

#include <memory>
#include <vector>

#include "Tools/flashtool/Command.h"

namespace flashtool {

std::vector<std::unique_ptr<Command>> AllCommands();

std::unique_ptr<Command> MakeSignCommand();
std::unique_ptr<Command> MakeDigestCommand();
std::unique_ptr<Command> MakeAttachCommand();
std::unique_ptr<Command> MakeKeyfileCommand();
std::unique_ptr<Command> MakePubkeyCommand();
std::unique_ptr<Command> MakeInspectCommand();
std::unique_ptr<Command> MakeVerifyCommand();
std::unique_ptr<Command> MakeGenkeyCommand();
std::unique_ptr<Command> MakeSampleImageCommand();
std::unique_ptr<Command> MakeDemoCommand();
std::unique_ptr<Command> MakePeCheckCommand();
std::unique_ptr<Command> MakeFfsPeimCommand();
std::unique_ptr<Command> MakeFfsRawCommand();
std::unique_ptr<Command> MakeFfsDepexCommand();
std::unique_ptr<Command> MakeHelpCommand();
std::unique_ptr<Command> MakeVersionCommand();

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_COMMANDS_H_
