// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool: signs, packages, inspects and verifies signed flash images,
// running the module's own code on our host PEI foundation. The commands
// are in Commands/, their table in CommandTable.cpp, the command line in
// Cli.cpp, the manual in flashtool.md.
#include <csignal>
#include <iostream>

#include "Tools/flashtool/Cli.h"
#include "Tools/flashtool/FileIo.h"

int main(int argc, char **argv) {
  // A file-size limit makes write() fail with EFBIG instead of killing us,
  // so that the temporary output is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  // An interrupted step of a pipeline leaves no half-written file behind.
  flashtool::RemoveTemporaryFilesOnSignals();
  return flashtool::RunCommandLine(argc, argv, std::cout, std::cerr);
}
