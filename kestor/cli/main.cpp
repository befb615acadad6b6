// kestor-cli: KESTOR's backup, restore, verification and log on the console.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "kestor/cli/Commands.h"

#ifndef KESTOR_BACKUP_ID
#define KESTOR_BACKUP_ID ""
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kestor::cli::Environment env;
  const char* drives = std::getenv("KESTOR_DRIVES");
  env.drives = drives != nullptr ? drives : "";
  env.backupIdentity = KESTOR_BACKUP_ID;
  env.terminal = ::isatty(STDERR_FILENO) == 1;
  env.inputTerminal = ::isatty(STDIN_FILENO) == 1;
  return kestor::cli::runCli(args, std::cin, std::cout, std::cerr, env);
}
