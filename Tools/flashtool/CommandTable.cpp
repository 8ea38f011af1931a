// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/Commands.h"

namespace flashtool {

// Builds the list of commands by calling a fixed array of maker functions; the vector keeps the
// array's order and its caller owns the commands, so a new command must be added to the array to
// appear.
std::vector<std::unique_ptr<Command>> AllCommands() {
  std::unique_ptr<Command> (*const kMakers[])() = {
      MakeSignCommand,        MakeDigestCommand,   MakeAttachCommand,  MakeKeyfileCommand,
      MakePubkeyCommand,      MakeInspectCommand,  MakeVerifyCommand,  MakeGenkeyCommand,
      MakeSampleImageCommand, MakeDemoCommand,     MakePeCheckCommand, MakeFfsPeimCommand,
      MakeFfsRawCommand,      MakeFfsDepexCommand, MakeHelpCommand,    MakeVersionCommand,
  };
  std::vector<std::unique_ptr<Command>> commands;
  for (auto make : kMakers) commands.push_back(make());
  return commands;
}

}  // namespace flashtool
