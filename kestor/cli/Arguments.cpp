#include "kestor/cli/Arguments.h"

#include <map>
#include <set>
#include <string>

#include "common/ExitCodes.h"

namespace kestor::cli {

namespace {

struct CommandInfo {
  Command command;
  std::set<std::string> options;  // options that take a value, and flags, besides the common ones
};

const std::map<std::string, CommandInfo>& commands() {
  static const std::map<std::string, CommandInfo> kCommands = {
      {"init", {Command::Init, {}}},
      {"backup", {Command::Backup, {"--to", "--no-compress", "--level", "--verify", "--keep"}}},
      {"restore", {Command::Restore, {"--from", "--to", "--only", "--older", "--set"}}},
      {"verify", {Command::Verify, {"--from", "--compare", "--set"}}},
      {"list", {Command::List, {}}},
      {"info", {Command::Info, {"--from"}}},
  };
  return kCommands;
}

bool takesValue(const std::string& option) {
  return option == "--data" || option == "--to" || option == "--from" || option == "--only" ||
         option == "--level" || option == "--keep" || option == "--set";
}

// A whole number of at most `digits` digits (with a leading "-" when
// `negative`), as a number.
std::optional<int32_t> wholeNumber(const std::string& text, std::size_t digits, bool negative) {
  const std::size_t sign = negative && !text.empty() && text[0] == '-' ? 1 : 0;
  const std::string body = text.substr(sign);
  if (body.empty() || body.size() > digits || body.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<int32_t>(std::stol(text));
}

bool isHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

}  // namespace

Parsed parseArguments(const std::vector<std::string>& argv) {
  Parsed p;
  Arguments& a = p.args;
  if (argv.empty() || isHelp(argv[0])) {
    a.command = Command::Help;
    return p;
  }
  const std::string& name = argv[0];
  auto cmd = commands().find(name);
  if (cmd == commands().end()) {
    p.error = name.rfind("-", 0) == 0 ? "the command comes first, before " + name
                                      : "unknown command \"" + name + "\"";
    return p;
  }
  a.command = cmd->second.command;
  std::set<std::string> seen;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (isHelp(arg)) {
      a.command = Command::Help;
      return p;
    }
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      if (a.command == Command::List && !a.set) {
        const bool digits = !arg.empty() && arg.size() <= 9 &&
                            arg.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
          p.error = "list takes a set number, not \"" + arg + "\"";
          return p;
        }
        a.set = std::stoi(arg);
        continue;
      }
      p.error = "unexpected argument \"" + arg + "\" for " + name;
      return p;
    }
    std::string value;
    bool hasValue = false;
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    const bool common = arg == "--data" || arg == "--yes" || arg == "--quiet";
    if (!common && cmd->second.options.count(arg) == 0) {
      p.error = "unknown option " + arg + " for " + name;
      return p;
    }
    if (takesValue(arg)) {
      if (!hasValue) {
        if (i + 1 >= argv.size()) {
          p.error = arg + " needs a value";
          return p;
        }
        value = argv[++i];
      }
      if (value.empty()) {
        p.error = arg + " needs a value";
        return p;
      }
    } else if (hasValue) {
      p.error = arg + " takes no value";
      return p;
    }
    if (arg != "--only" && !seen.insert(arg).second) {
      p.error = arg + " is given twice";
      return p;
    }
    if (arg == "--data") a.data = value;
    else if (arg == "--yes") a.yes = true;
    else if (arg == "--quiet") a.quiet = true;
    else if (arg == "--to") a.to = value;
    else if (arg == "--from") a.from = value;
    else if (arg == "--only") a.only.push_back(value);
    else if (arg == "--no-compress") a.noCompress = true;
    else if (arg == "--level") {
      if (value != "fast" && value != "normal" && value != "best") {
        p.error = "--level takes fast, normal or best, not \"" + value + "\"";
        return p;
      }
      a.level = value;
    }
    else if (arg == "--compare") a.compare = true;
    else if (arg == "--older") a.older = true;
    else if (arg == "--verify") a.readBack = true;
    else if (arg == "--keep") {
      const auto n = wholeNumber(value, 3, false);
      if (!n) {
        p.error = "--keep takes the number of sets to keep, 0 to 999, not \"" + value + "\"";
        return p;
      }
      a.keep = *n;
    }
    else if (arg == "--set") {
      const auto n = wholeNumber(value, 9, true);
      if (!n) {
        p.error = "--set takes a set number, not \"" + value + "\"";
        return p;
      }
      a.set = *n;
    }
  }
  if (a.command == Command::Backup && a.to.empty()) p.error = "backup needs --to PATH";
  if ((a.command == Command::Restore || a.command == Command::Verify || a.command == Command::Info) &&
      a.from.empty())
    p.error = name + " needs --from PATH";
  return p;
}

const char* helpText() {
  static const std::string kText = std::string(R"(Usage: kestor-cli COMMAND [--data DIR] [--yes] [--quiet] [options]

KESTOR's backup and restore on the console: the same engines and checks as
the windows, with their questions asked on standard error and answered from
standard input.

Commands:
  init                       create the utility's empty tables in the data
                             directory: cfg.tps (set number 1), DMROG.TPS and
                             DMRSels.tps; a file at one of those names that is
                             not one of the tables is kept under another name
  backup --to PATH [--no-compress] [--level fast|normal|best] [--verify]
         [--keep N]
                             back up the data directory's *.TPS files to PATH
                             as KESTOR /PATH=... does (files over 5000 bytes
                             compressed unless --no-compress); --level sets
                             how hard they are compressed, over the key
                             "level" of kestor.ini; without either, "best" on
                             a floppy or LS120 disk (A: or B: with at most
                             120 MB free) and "normal" elsewhere; --verify
                             reads the new set back from the disk and checks
                             it against its manifest before it counts as done
                             (as "verify=1" in kestor.ini does); --keep N puts
                             each set into its own subdirectory of PATH and
                             keeps the newest N (over kestor.ini's "keep";
                             0: off; not on A: or B:)
  restore --from PATH [--set N] [--to DIR] [--only NAME]... [--older]
                             restore the set at PATH: each file to where it
                             came from, or into DIR; with --only just the files
                             named (repeat it for more than one); --older lets
                             a run with nobody answering restore a set older
                             than the last backup (the set numbers are left
                             as they are); --set N takes set N among the sets
                             kept in subdirectories of PATH (found through
                             the backup log, or by the subdirectories' names)
  verify --from PATH [--set N] [--compare]
                             read the whole set at PATH by the format's rules
                             without writing anything: record kinds, volume
                             order, one set number, every file's size, every
                             compressed image inflated, and with the set's
                             manifest every volume's and file's SHA-256; with
                             --compare each file is also compared with the
                             live one in the data directory (size, date, time,
                             content); --set N as for restore
  list [SET]                 the backup log: one line per set (number, date,
                             time, files, bytes, disks, destination), or the
                             files of set SET
  info --from PATH           what Disk Info shows of the first volume at PATH

Options:
  --data DIR   the data directory (default: the current directory)
  --yes        read no answers: every question is answered as a run with
               nobody at the screen answers it (see below)
  --quiet      no progress line
  --help       this text

PATH and DIR are host paths (/mnt/backup, or ../sets from the current
directory) or drive-letter paths (E:\BACKUP\) mapped by KESTOR_DRIVES, as in
KESTOR_DRIVES='A=/media/floppy;E=/mnt/backup'. A backup creates the last
level of its target when it is missing, as /PATH mode does.
A set whose volumes (1.BKP, 2.BKP, ...) all lie in one directory is read in
order without a question; otherwise the next disk is asked for.

Questions: a message box is printed on standard error with its caption, text
and numbered buttons; answer with a button's name (without "&", any case) or
its number on one line of standard input. With --yes, and at the end of
input, nobody is there to answer: each question is answered from one table
that never retries and never waits; a run that needs a person (a disk to
insert, a full or missing disk, a set older than the last backup without
--older, a volume of another set) ends with a one-line reason and exit 2 or 3.
The volumes of a set all in one directory are read without a question; a
volume of another set is refused.

Exit codes:
)") + common::exitcode::kTable + "The same codes end KESTOR /PATH=... runs.\n";
  return kText.c_str();
}

}  // namespace kestor::cli
