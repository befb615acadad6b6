// kestor-cli: KESTOR's backup, restore, verification and log on the console.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/ExitCodes.h"
#include "common/Stop.h"
#include "kestor/cli/Commands.h"
#include "platform/Signals.h"

#ifndef KESTOR_BACKUP_ID
#define KESTOR_BACKUP_ID ""
#endif

int main(int argc, char** argv) {
  // Ctrl-C, a service's stop or a closed terminal: the run stops at its next
  // record, cleans up and ends cancelled (exit code 3); a second one at once.
  platform::catchStopSignals(common::processStop(), common::exitcode::Cancelled);
  std::vector<std::string> args(argv + 1, argv + argc);
  kestor::cli::Environment env;
  const char* drives = std::getenv("KESTOR_DRIVES");
  env.drives = drives != nullptr ? drives : "";
  env.backupIdentity = KESTOR_BACKUP_ID;
  env.terminal = ::isatty(STDERR_FILENO) == 1;
  env.inputTerminal = ::isatty(STDIN_FILENO) == 1;
  return kestor::cli::runCli(args, std::cin, std::cout, std::cerr, env);
}
