#pragma once
// The command line of kestor-cli: COMMAND [--data DIR] [--yes] [--quiet]
// [options], the options after the command.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ExitCodes.h"

namespace kestor::cli {

// Exit codes: the one table of both programs.
namespace exitcode = common::exitcode;

enum class Command { Help, Init, Backup, Restore, Verify, List, Info };

struct Arguments {
  Command command = Command::Help;
  std::string data;               // --data: the data directory ("" = the current one)
  bool yes = false;               // --yes
  bool quiet = false;             // --quiet
  std::string to;                 // backup --to, restore --to
  std::string from;               // restore, verify, info --from
  bool noCompress = false;        // backup --no-compress
  std::string level;              // backup --level: "fast", "normal" or "best"; "" = by kestor.ini or the medium
  bool compare = false;           // verify --compare
  bool older = false;             // restore --older
  std::vector<std::string> only;  // restore --only NAME (repeatable)
  std::optional<int32_t> set;     // list SET; restore and verify --set N (a kept set)
  bool readBack = false;          // backup --verify: read the set back after writing
  std::optional<int> keep;        // backup --keep N: the sets to keep (0 none); nothing: kestor.ini's "keep"
};

struct Parsed {
  Arguments args;
  std::string error;  // not empty: a usage error, worded for the person
};

// Reads `argv` (without the program name). An empty command line, "help",
// "--help" or "-h" (also after a command) asks for the help text.
Parsed parseArguments(const std::vector<std::string>& argv);

// The text of `kestor-cli --help`: usage, commands, options, exit codes.
const char* helpText();

}  // namespace kestor::cli
