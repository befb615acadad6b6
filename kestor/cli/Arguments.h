#pragma once
// The command line of kestor-cli: COMMAND [--data DIR] [--yes] [--quiet]
// [options]. The options every command takes (--data, --yes, --quiet) may
// come before the command or after it; a command's own options come after it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ExitCodes.h"

namespace kestor::cli {

// Exit codes: the one table of both programs.
namespace exitcode = common::exitcode;

enum class Command { Help, Init, Backup, Restore, Verify, List, Info, CheckAge };

struct Arguments {
  Command command = Command::Help;
  bool version = false;           // --version: print versionText() and nothing else
  std::string helpFor;            // with Command::Help: the command whose help is asked for ("" = all of it)
  std::string data;               // --data: the data directory ("" = the current one)
  bool yes = false;               // --yes
  bool quiet = false;             // --quiet
  std::string to;                 // backup --to ("" = kestor.ini's "target"), restore --to
  std::string from;               // restore, verify, info --from
  bool noCompress = false;        // backup --no-compress
  std::string level;              // backup --level: "fast", "normal" or "best"; "" = by kestor.ini or the medium
  bool compare = false;           // verify --compare
  bool older = false;             // restore --older
  std::vector<std::string> only;  // restore --only NAME (repeatable)
  std::optional<int32_t> set;     // list SET; restore and verify --set N (a kept set)
  bool readBack = false;          // backup --verify: read the set back after writing
  std::optional<int> keep;        // backup --keep N: the sets to keep (0 none); nothing: kestor.ini's "keep"
  bool json = false;              // --json (list, info, verify, backup, restore)
  std::string offsite;            // backup, restore, verify, list --offsite REMOTE:PATH (rclone's remote)
  std::optional<int> offsiteKeep;  // backup --offsite-keep N: the sets kept off-site; nothing: kestor.ini's "offsite_keep"
};

struct Parsed {
  Arguments args;
  std::string error;  // not empty: a usage error, worded for the person
};

// Reads `argv` (without the program name). An empty command line, "help",
// "--help" or "-h" asks for the whole help; "help COMMAND", or "--help",
// "-h" or "help" after a command, for that command's help alone. A mistyped
// command or option is named in the error with the nearest valid name.
Parsed parseArguments(const std::vector<std::string>& argv);

// The text of `kestor-cli --help`: usage, commands, options, exit codes.
const char* helpText();

// The help of one command ("backup"): its usage, what it does and the
// options of every command. The whole help for a name that is no command.
std::string helpText(const std::string& command);

// The name of a command as it is typed ("list").
const char* commandName(Command command);

// The line `kestor-cli --version` prints: the program's name and version.
const char* versionText();

}  // namespace kestor::cli
