/*
 * Turns the words of the command line into a Parsed and writes the help texts, both from one table
 * of commands. parseArguments passes the words to read, which sets up a CLI11 parser from that
 * table, lets it sort the words into option values and leftovers, and then applies the program's
 * own rules to them. The order of those rules counts: misused "=" first, then help, version,
 * leftover words, a missing command, repeated or empty values, and last the form of each value.
 * The first rule broken sets the error and ends the reading, so the arguments may be partly filled
 * when there is an error.
 */
#include "kestor/cli/Arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ExitCodes.h"

namespace kestor::cli {

namespace {

// An option: its name, and whether it takes a value (or is a flag).
struct OptionSpec {
  // Spelled as typed, dashes included; lookups compare the whole name and heed letter case.
  const char* name;
  // Also tells misusedEquals whether the word after the option is its value and must be passed
  // over.
  bool takesValue;
};

// The options of every command, accepted before the command or after it.
constexpr OptionSpec kCommonOptions[] = {{"--data", true}, {"--yes", false}, {"--quiet", false}};
// Options that ask for a text instead of a run.
constexpr OptionSpec kTextOptions[] = {{"--help", false}, {"-h", false}, {"--version", false}};

// One row of the command table. The parser's set-up, the wording of errors and both help texts
// read it, so an option added to a row is accepted and counted as valid at once; its value reaches
// the caller only when read also copies it into Arguments.
struct CommandSpec {
  const char* name;
  Command command;
  std::vector<OptionSpec> options;  // its own options, after the command
  const char* positional;           // the name of its one positional argument, or nullptr
  const char* synopsis;             // its usage line after "kestor-cli "
  const char* about;                // what it does, in lines of at most 49 characters
};

// Built at the first call and not changed afterwards. Pointers to its rows and their options
// therefore stay good for the whole run, and extraError can tell a command by the address of its
// row.
const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> kCommands = {
      {"init", Command::Init, {}, nullptr, "init",
       "create the utility's empty tables in the data\n"
       "directory: cfg.tps (set number 1), DMROG.TPS and\n"
       "DMRSels.tps; a file at one of those names that is\n"
       "not one of the tables is kept under another name\n"},
      {"backup", Command::Backup,
       {{"--to", true}, {"--no-compress", false}, {"--level", true}, {"--verify", false}, {"--keep", true}, {"--offsite", true}, {"--offsite-keep", true}, {"--json", false}}, nullptr,
       "backup [--to PATH] [--no-compress] [--level fast|normal|best]\n"
       "         [--verify] [--keep N] [--offsite REMOTE:PATH [--offsite-keep N]] [--json]",
       "back up the data directory's *.TPS files to PATH\n"
       "(without --to: to kestor.ini's \"target\")\n"
       "as KESTOR /PATH=... does (files over 5000 bytes\n"
       "compressed unless --no-compress); --level sets\n"
       "how hard they are compressed, over the key\n"
       "\"level\" of kestor.ini; without either, \"best\" on\n"
       "a floppy or LS120 disk (A: or B: with at most\n"
       "120 MB free) and \"normal\" elsewhere; --verify\n"
       "reads the new set back from the medium and\n"
       "checks it against its manifest (as \"verify=1\" in\n"
       "kestor.ini does); --keep N puts each set into a\n"
       "subdirectory of its own and keeps the newest N\n"
       "(over kestor.ini's \"keep\"; not on A: or B:);\n"
       "--offsite copies every complete set through\n"
       "rclone to REMOTE:PATH/<generation>, checks it\n"
       "there and keeps the newest N there (over\n"
       "kestor.ini's \"offsite\" and \"offsite_keep\"; not\n"
       "from A: or B:)\n"},
      {"restore", Command::Restore,
       {{"--from", true}, {"--offsite", true}, {"--set", true}, {"--to", true}, {"--only", true}, {"--older", false}, {"--json", false}}, nullptr,
       "restore --from PATH|--offsite REMOTE:PATH [--set N] [--to DIR]\n"
       "         [--only NAME]... [--older] [--json]",
       "restore the set at PATH: each file to where it\n"
       "came from, or into DIR (made when missing); with\n"
       "--only just the files named (repeat it for more\n"
       "than one); --older lets a run with nobody\n"
       "answering restore a set older than the last\n"
       "backup over the data directory (the set numbers\n"
       "are left as they are); a set named with --set or\n"
       "going into another DIR needs no --older; --set N\n"
       "restores the kept set N below PATH (found through\n"
       "the log, else by the names of the kept sets'\n"
       "subdirectories); with --offsite the set (N, else\n"
       "the newest) is fetched from the remote and\n"
       "checked first\n"},
      {"verify", Command::Verify, {{"--from", true}, {"--offsite", true}, {"--set", true}, {"--compare", false}, {"--json", false}}, nullptr,
       "verify --from PATH|--offsite REMOTE:PATH [--set N] [--compare] [--json]",
       "read the whole set at PATH by the format's rules\n"
       "without writing anything: record kinds, volume\n"
       "order, one set number, every file's size, every\n"
       "compressed image inflated; with --compare each\n"
       "file is also compared with the live one in the\n"
       "data directory (size, date, time, content); with\n"
       "the set's manifest every volume's and file's\n"
       "SHA-256 is checked too; --set N: the kept set N;\n"
       "--offsite: the set fetched from the remote\n"},
      {"list", Command::List, {{"--offsite", true}, {"--json", false}}, "SET", "list [SET | --offsite REMOTE:PATH] [--json]",
       "the backup log: one line per set (number, date,\n"
       "time, files, bytes, disks, destination), or the\n"
       "files of set SET; --offsite: the sets there\n"},
      {"info", Command::Info, {{"--from", true}, {"--json", false}}, nullptr, "info --from PATH [--json]",
       "what Disk Info shows of the first volume at PATH\n"},
      {"check-age", Command::CheckAge, {}, nullptr, "check-age",
       "exit 1, with a line in the system's log, a\n"
       "desktop notification and a mail (kestor.ini's\n"
       "\"mail\"), when the backup log's newest set is\n"
       "older than kestor.ini's \"stale_days\" (default 2)\n"
       "or there is none; exit 0 otherwise\n"},
      {"help", Command::Help, {}, "COMMAND", "help [COMMAND]",
       "this text, or the help of COMMAND alone (as\n"
       "COMMAND --help shows it)\n"},
  };
  return kCommands;
}

// Exact match, letter case included; nullptr when no command has that name, which callers use to
// tell a mistyped command from a real one.
const CommandSpec* findCommand(const std::string& name) {
  for (const CommandSpec& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Serves the fixed option lists and a command's own list alike. The pointer returned leads into
// the caller's list, so that list must outlive it.
const OptionSpec* findIn(std::span<const OptionSpec> options, const std::string& name) {
  for (const OptionSpec& o : options)
    if (name == o.name) return &o;
  return nullptr;
}

// Any option of that name, of whichever command.
const OptionSpec* findOption(const std::string& name) {
  // The first match is enough: where several commands share a name, as backup and restore share
  // "--to", they agree on whether it takes a value. An option added with a name already in use
  // must keep to that, or misusedEquals would judge it by the wrong row.
  if (const OptionSpec* o = findIn(kCommonOptions, name)) return o;
  if (const OptionSpec* o = findIn(kTextOptions, name)) return o;
  for (const CommandSpec& c : commands())
    if (const OptionSpec* o = findIn(c.options, name)) return o;
  return nullptr;
}

// How many single-character edits (insert, delete, replace, swap two
// neighbours) turn `a` into `b`, letter case aside.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for bytes outside ASCII.
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // d[i][j] is the number of edits between the first i characters of `a` and the first j of `b`.
  // The first column and row are the distances to an empty text: i deletions or j insertions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      // The three choices are, in order, deleting from `a`, inserting from `b`, and replacing,
      // which costs nothing when the letters match.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped count as one edit, not two replacements. For "lsit" and "list" at i
      // = 3, j = 3 the pairs "si" and "is" cross, so the cell becomes d[1][1] + 1 = 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// ". Did you mean 'restore'?" for the name nearest to `typed`, or "" when
// none is near: at most two edits, and at most one in three letters typed.
std::string suggestion(const std::string& typed, const std::vector<std::string>& names) {
  // Leading dashes are not counted as letters: "--yse" has 3. For a word of dashes alone the
  // search finds nothing, the minimum becomes the word's size, and the count is 0.
  const std::size_t letters = typed.size() - std::min(typed.find_first_not_of('-'), typed.size());
  std::string best;
  // One more than the largest distance accepted, so a name three or more edits away is never
  // taken.
  std::size_t bestDistance = 3;
  for (const std::string& name : names) {
    const std::size_t d = editDistance(typed, name);
    // Strictly smaller, so among equally near names the first in the list wins, and a name listed
    // twice does no harm.
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  // One edit needs at least 3 letters typed and two edits need 6. "lst" gets 'list' (1 * 3 is not
  // over 3), while a two-letter word gets no suggestion.
  if (best.empty() || bestDistance * 3 > letters) return "";
  return ". Did you mean '" + best + "'?";
}

// "--yes=1" and "--to=" are refused before the library reads the line: it
// would take "--yes=1" for "--yes" and the argument after "--to=" for its
// value.
std::string misusedEquals(const std::vector<std::string>& argv) {
  // Returns the first misuse found, or "" when there is none. It walks the words as the parser
  // will, so a value that merely looks like an option is not judged as one.
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // After "--" the words are plain arguments, whatever they look like.
    if (arg == "--") break;
    if (arg.rfind("--", 0) != 0) continue;
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const OptionSpec* option = findOption(name);
    // A name in none of the lists is left for extraError, which can suggest the nearest valid one.
    if (option == nullptr) continue;
    if (eq == std::string::npos) {
      // In "--to --yes=1" the second word is the value of "--to" and must not be refused as a
      // misused flag. If the option is the last word, the index just runs past the end and the
      // loop stops.
      if (option->takesValue) ++i;  // its value, whatever it looks like
      continue;
    }
    if (!option->takesValue) return name + " takes no value";
    // Nothing follows the "=": in "--to=" it stands at 4 and the size is 5.
    if (eq + 1 == arg.size()) return name + " needs a value";
  }
  return "";
}

// Joins names as a sentence would: "a", "a and b", "a, b and c". An empty list gives "".
std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// The root of the command line. It keeps what nobody took, in order, each
// as the library read it (an option, or a plain argument), and how much of
// it came before the command.
class LineReader : public CLI::App {
 public:
  struct LeftOver {
    std::string text;
    bool option = false;
    bool beforeCommand = false;
  };

  LineReader() : CLI::App("", "kestor-cli") {}

  // Called as the command's own part of the line begins.
  void commandStarts() { beforeCommand_ = missing_.size(); }

  // The options of every command fall through to the root from the
  // command's part of the line, and with them whatever the command does not
  // take; the command keeps only a "--" that ended its part.
  std::vector<LeftOver> leftOver() const {
    // Gathers from two places: first the root's own leftovers, in the order typed, then the plain
    // words the command kept for itself. The callers report the front element.
    std::vector<LeftOver> out;
    for (std::size_t i = 0; i < missing_.size(); ++i) {
      const auto& [kind, text] = missing_[i];
      // The "--" separator is recorded among the leftovers too, but it is no argument and must not
      // be reported as one.
      if (kind == CLI::detail::Classifier::POSITIONAL_MARK) continue;
      // Anything the library did not class as a plain word counts as an option. The index is
      // compared with the number of leftovers there were when the command began.
      out.push_back({text, kind != CLI::detail::Classifier::NONE, i < beforeCommand_});
    }
    for (const CLI::App* command : get_subcommands())
      for (const std::string& text : command->remaining())
        if (text != "--") out.push_back({text, false, false});
    return out;
  }

 private:
  // Starts at the largest value, so that on a line without a command every leftover counts as
  // standing before it.
  std::size_t beforeCommand_ = static_cast<std::size_t>(-1);
};

// The usage error for an argument nobody took: an unknown command or option,
// an option of a command before the command, or one argument too many.
std::string extraError(const LineReader::LeftOver& extra, const CommandSpec* command) {
  // `command` is nullptr when the line names none. Options and plain words are worded apart, since
  // a stray plain word may be a mistyped command.
  if (extra.option) {
    // The value is cut off before the lookup, so "--levl=fast" is looked up and reported as
    // "--levl".
    const std::string name = extra.text.substr(0, extra.text.find('='));
    if (command != nullptr && findIn(command->options, name) != nullptr) {
      // After the command it can only have come past a "--" that ended the
      // command's part of the line.
      if (extra.beforeCommand) return name + " is an option of " + command->name + ": it comes after the command";
      return "unexpected argument \"" + extra.text + "\" for " + command->name;
    }
    // Without a command, a valid option is answered with the commands that have it: "--json" alone
    // yields "--json is an option of backup, restore, verify, list and info: it comes after the
    // command".
    std::vector<std::string> owners;
    for (const CommandSpec& c : commands())
      if (findIn(c.options, name) != nullptr) owners.push_back(c.name);
    if (command == nullptr && !owners.empty())
      return name + " is an option of " + joinNames(owners) + ": it comes after the command";
    // Suggestions come only from names that would be accepted here: the options of every command
    // and the chosen command's own, or those of all commands when none was given.
    std::vector<std::string> valid;
    for (std::span<const OptionSpec> list : {std::span(kCommonOptions), std::span(kTextOptions)})
      for (const OptionSpec& o : list) valid.push_back(o.name);
    for (const CommandSpec& c : commands())
      if (command == nullptr || &c == command)
        for (const OptionSpec& o : c.options) valid.push_back(o.name);
    return "unknown option " + name + (command != nullptr ? std::string(" for ") + command->name : "") +
           suggestion(name, valid);
  }
  // A plain word with no command, or ahead of it, is taken for a mistyped command name: "lsit"
  // gives unknown command "lsit" and suggests 'list'.
  if (command == nullptr || extra.beforeCommand) {
    std::vector<std::string> names;
    for (const CommandSpec& c : commands()) names.push_back(c.name);
    return "unknown command \"" + extra.text + "\"" + suggestion(extra.text, names);
  }
  return "unexpected argument \"" + extra.text + "\" for " + command->name;
}

// Fills `p` from a line that is not empty; parseArguments sees to that, and the handler below
// relies on it when it calls argv.back(). On success p.error stays empty. Errors raised by the
// library's parsing are caught here, other exceptions go to the caller.
void read(const std::vector<std::string>& argv, Parsed& p) {
  Arguments& a = p.args;
  LineReader app;
  // The library's own help flag would end the parse with an exception. It is taken away before the
  // subcommands are added, since each takes over the root's help flag as it is made; "--help" is
  // then added as an ordinary flag and looked at after the parse.
  app.set_help_flag();   // the help texts are ours (helpText)
  app.allow_extras();    // and so are the words for what nobody takes (extraError)
  // No command is allowed, so that its absence can be worded below. At most one is, so a second
  // command name is read as a plain argument, which is what lets "help restore" and "backup help"
  // work.
  app.require_subcommand(0, 1);
  // TakeAll keeps the value of each occurrence. The library would otherwise refuse a repeated
  // option itself; this way "--only" can be repeated and any other repetition gets the error
  // worded below.
  const auto addOption = [](CLI::App& to, const OptionSpec& o) {
    if (o.takesValue)
      to.add_option(o.name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    else
      to.add_flag(o.name);
  };
  // These are added to the root alone; a command reaches them through the fallthrough set below.
  for (const OptionSpec& o : kCommonOptions) addOption(app, o);
  app.add_flag("--help,-h");
  app.add_flag("--version");
  for (const CommandSpec& c : commands()) {
    CLI::App* sub = app.add_subcommand(c.name);
    sub->fallthrough();  // the options of every command, after it
    sub->allow_extras();
    // Runs as the command's words begin, when the root's leftovers hold just what came before it.
    // leftOver needs that count to tell the two sides apart.
    sub->preparse_callback([&app](std::size_t) { app.commandStarts(); });
    for (const OptionSpec& o : c.options) addOption(*sub, o);
    if (c.positional != nullptr) sub->add_option(c.positional)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }

  // Worked out before the parse because a misused "=" can lead the library to a different
  // complaint further on; where there is one, it is reported in place of the library's error.
  const std::string misused = misusedEquals(argv);
  std::vector<std::string> reversed(argv.rbegin(), argv.rend());  // the library reads from the back
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch&) {
    // An option that takes a value came last.
    p.error = !misused.empty() ? misused : argv.back().substr(0, argv.back().find('=')) + " needs a value";
    return;
  } catch (const CLI::ParseError& e) {
    p.error = !misused.empty() ? misused : e.what();
    return;
  }
  // The library may have accepted the line, reading "--yes=1" as "--yes", so the misuse is still
  // an error after a parse that succeeded.
  if (!misused.empty()) {
    p.error = misused;
    return;
  }

  const CLI::App* sub = app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
  const CommandSpec* command = sub != nullptr ? findCommand(sub->get_name()) : nullptr;
  // Looks in the root first and then in the command, and gives one entry for each time the option
  // was used, flags included. An empty result means "not given", also for an option this command
  // does not have.
  const auto values = [&](const std::string& name) -> std::vector<std::string> {
    const CLI::Option* o = app.get_option_no_throw(name);
    if (o == nullptr && sub != nullptr) o = sub->get_option_no_throw(name);
    return o != nullptr ? o->results() : std::vector<std::string>{};
  };
  const std::vector<LineReader::LeftOver> extras = app.leftOver();
  std::vector<std::string> positional;
  if (command != nullptr && command->positional != nullptr) positional = values(command->positional);

  // Help, for the command given or for all; "help COMMAND" for COMMAND.
  if (command != nullptr && command->command == Command::Help) {
    // Handled before the general help test, because here the plain argument is a command's name.
    // "help list backup" is refused for its last word, and "help bakcup" gets the same error and
    // suggestion as a mistyped command.
    a.command = Command::Help;
    if (!extras.empty()) {
      p.error = extraError(extras.front(), command);
    } else if (!positional.empty()) {
      // "help help" leaves helpFor empty and so shows the whole help.
      const CommandSpec* of = findCommand(positional.front());
      if (of == nullptr) p.error = extraError({positional.front()}, nullptr);
      else if (of != command) a.helpFor = of->name;
    }
    return;
  }
  const auto isHelp = [](const std::string& s) { return s == "help"; };
  // Help wins over the checks that follow: "restore --help" needs no --from, and "list help" is
  // not refused as a bad set number although "help" landed in SET.
  if (!values("--help").empty() || std::any_of(positional.begin(), positional.end(), isHelp) ||
      std::any_of(extras.begin(), extras.end(), [&](const auto& e) { return !e.option && isHelp(e.text); })) {
    a.command = Command::Help;
    if (command != nullptr) a.helpFor = command->name;
    return;
  }
  // Comes after the help test, so a line with both "--help" and "--version" shows the help.
  if (!values("--version").empty()) {
    a.version = true;
    return;
  }

  // Comes before the test for a missing command, so that "bakcup" is named as an unknown command
  // and not answered with "no command given". One leftover is reported, the first.
  if (!extras.empty()) {
    p.error = extraError(extras.front(), command);
    return;
  }
  if (command == nullptr) {
    p.error = "no command given: init, backup, restore, verify, list, info or check-age";
    return;
  }
  a.command = command->command;

  // The options whose use is checked for this command: those of every command and its own. The
  // pointers lead into the fixed tables.
  std::vector<const OptionSpec*> given;
  for (const OptionSpec& o : kCommonOptions) given.push_back(&o);
  for (const OptionSpec& o : command->options) given.push_back(&o);
  for (const OptionSpec* o : given) {
    const std::vector<std::string> v = values(o->name);
    // "--only" is the one option that may be repeated; flags are held to this too, so "--yes
    // --yes" is an error.
    if (v.size() > 1 && std::string_view(o->name) != "--only") {
      p.error = std::string(o->name) + " is given twice";
      return;
    }
    // misusedEquals has caught "--to="; this catches an empty word given as the value, as in --to
    // "". From here on an empty text from `one` can only mean that the option was absent.
    if (o->takesValue && std::any_of(v.begin(), v.end(), [](const std::string& s) { return s.empty(); })) {
      p.error = std::string(o->name) + " needs a value";
      return;
    }
  }
  // The single value of an option, or "" when it was not given. It must run after the loop above,
  // which has refused repeated options.
  const auto one = [&](const char* name) {
    const std::vector<std::string> v = values(name);
    return v.empty() ? std::string() : v.front();
  };
  a.data = one("--data");
  a.yes = !values("--yes").empty();
  a.quiet = !values("--quiet").empty();
  if (command->command == Command::Backup) {
    a.to = one("--to");
    a.noCompress = !values("--no-compress").empty();
    a.level = one("--level");
    if (!a.level.empty() && a.level != "fast" && a.level != "normal" && a.level != "best") {
      p.error = "--level takes fast, normal or best, not \"" + a.level + "\"";
      return;
    }
    a.readBack = !values("--verify").empty();
    if (const std::string keep = one("--keep"); !keep.empty()) {
      // Three digits at most, so std::stoi cannot overflow or throw. A sign is no digit, so "-1"
      // is refused. 0 is let through and stays distinct from an absent --keep, which leaves a.keep
      // without a value.
      if (keep.size() > 3 || keep.find_first_not_of("0123456789") != std::string::npos) {
        p.error = "--keep takes the number of sets to keep, 0 to 999, not \"" + keep + "\"";
        return;
      }
      a.keep = std::stoi(keep);
    }
  }
  if (command->command == Command::Restore || command->command == Command::Verify) {
    if (const std::string set = one("--set"); !set.empty()) {
      // A set number may be negative here: for "-5" the sign is set aside and "5" is checked. A
      // lone "-" leaves an empty body and is refused.
      const std::size_t sign = set[0] == '-' ? 1 : 0;
      const std::string body = set.substr(sign);
      // Nine digits reach 999999999, which fits 32 bits; ten could pass 2147483647 and make
      // std::stoi throw.
      if (body.empty() || body.size() > 9 || body.find_first_not_of("0123456789") != std::string::npos) {
        p.error = "--set takes a set number, not \"" + set + "\"";
        return;
      }
      a.set = std::stoi(set);
    }
  }
  if (command->command == Command::Restore) {
    a.to = one("--to");
    a.only = values("--only");
    a.older = !values("--older").empty();
  }
  if (command->command == Command::Verify) a.compare = !values("--compare").empty();
  if (findIn(command->options, "--json") != nullptr) a.json = !values("--json").empty();
  if (command->command == Command::Restore || command->command == Command::Verify ||
      command->command == Command::Info)
    a.from = one("--from");
  if (command->command == Command::List && !positional.empty()) {
    const std::string& set = positional.front();
    // An empty text has no wrong character and would pass as digits, hence the separate test for
    // it below. Unlike --set, no sign is accepted.
    const bool digits = set.size() <= 9 && set.find_first_not_of("0123456789") == std::string::npos;
    if (set.empty() || !digits) {
      p.error = "list takes a set number, not \"" + set + "\"";
      return;
    }
    a.set = std::stoi(set);
  }
  if (findIn(command->options, "--offsite") != nullptr) {
    a.offsite = one("--offsite");
    // rclone would take a leading "-" for one of its options.
    if (!a.offsite.empty() && a.offsite[0] == '-') {
      p.error = "--offsite takes a remote as rclone names it (REMOTE:PATH), not \"" + a.offsite + "\"";
      return;
    }
  }
  if (command->command == Command::Backup) {
    if (const std::string keep = one("--offsite-keep"); !keep.empty()) {
      // The tests must keep this order: std::stoi is reached only with one to three digits, so it
      // cannot throw. Zero is refused in any spelling, "000" included.
      if (keep.size() > 3 || keep.find_first_not_of("0123456789") != std::string::npos || std::stoi(keep) == 0) {
        p.error = "--offsite-keep takes the number of sets to keep off-site, 1 to 999, not \"" + keep + "\"";
        return;
      }
      a.offsiteKeep = std::stoi(keep);
    }
  }
  // These last checks compare options with each other, so they follow the lines that fill a.set,
  // a.from and a.offsite.
  if (command->command == Command::List && !a.offsite.empty() && a.set) {
    p.error = "list --offsite takes no set number";
    return;
  }
  if (!a.offsite.empty() && !a.from.empty()) {
    p.error = std::string(command->name) + " takes --from PATH or --offsite REMOTE:PATH, not both";
    return;
  }
  // These commands read a set and need to be told where it is. info has no --offsite, so its
  // message names --from alone.
  if ((command->command == Command::Restore || command->command == Command::Verify ||
       command->command == Command::Info) &&
      a.from.empty() && a.offsite.empty())
    p.error = std::string(command->name) + " needs --from PATH" +
              (command->command == Command::Info ? "" : " or --offsite REMOTE:PATH");
}

// What a command does, line by line.
std::vector<std::string> aboutLines(const CommandSpec& c) {
  std::vector<std::string> out;
  // Cuts at each newline; a last line without one is still kept, and a newline at the end adds no
  // empty line. "ab\ncd\n" gives "ab" and "cd".
  for (std::string_view rest = c.about; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    out.emplace_back(rest.substr(0, end));
    // The minimum keeps the step inside the text when no newline was found, since remove_prefix
    // past the end is undefined.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return out;
}

// A command's entry in the list: its synopsis, and what it does from column
// 29 (on the next line when the synopsis is long).
std::string commandEntry(const CommandSpec& c) {
  const std::string indent(29, ' ');
  std::string out = std::string("  ") + c.synopsis;
  // A synopsis of up to 26 characters shares its line with the text: "  init" is 6 long and gets
  // 23 spaces. A longer one is followed by a new line and the full indent.
  out += out.size() < indent.size() ? std::string(indent.size() - out.size(), ' ') : "\n" + indent;
  bool first = true;
  for (const std::string& line : aboutLines(c)) {
    // The first line gets no indent because the padding above has already brought it to its
    // column.
    out += (first ? "" : indent) + line + "\n";
    first = false;
  }
  return out;
}

constexpr const char* kCommonOptionsText =
    "  --data DIR   the data directory (default: the current directory)\n"
    "  --yes        read no answers: every question is answered as a run with\n"
    "               nobody at the screen answers it (see Questions)\n"
    "  --quiet      no progress line (shown on a terminal only: percent done,\n"
    "               rate, time left, the file in hand)\n";

}  // namespace

// A default Parsed already means "show the whole help", so an empty line needs no reading.
Parsed parseArguments(const std::vector<std::string>& argv) {
  Parsed p;
  if (argv.empty()) return p;  // the help
  try {
    read(argv, p);
  } catch (const std::exception& e) {
    // Drops whatever read had filled in before the exception, so the caller gets the error with
    // default arguments.
    p = Parsed{};
    p.error = std::string("the command line cannot be read: ") + e.what();
  }
  return p;
}

const char* helpText() {
  // Put together at the first call and kept in a static string, which is what keeps the returned
  // pointer good for the rest of the run. The list of commands comes from the table.
  static const std::string kText = [] {
    std::string commandList;
    for (const CommandSpec& c : commands()) commandList += commandEntry(c);
    return std::string(R"(Usage: kestor-cli COMMAND [--data DIR] [--yes] [--quiet] [options]

KESTOR's backup and restore on the console: the same engines and checks as
the windows, with their questions asked on standard error and answered from
standard input.

Commands:
)") + commandList + R"(
Options of every command, before or after it:
)" + kCommonOptionsText +
           R"(  --help       this text; after a command, that command's help
  --version    the program's name and version

With --json, list, info, verify, backup and restore print one JSON document
on standard output instead of their text: sets, files, outcome and exit code
(its shape is in the README); questions and the progress line stay on
standard error.

PATH and DIR are host paths (/mnt/backup, or ../sets from the current
directory) or drive-letter paths (E:\BACKUP\) mapped by KESTOR_DRIVES, as in
KESTOR_DRIVES='A=/media/floppy;E=/mnt/backup'; "mount:" before a directory
(E=mount:/media/backup) marks a mount point: a backup to it is refused while
nothing is mounted there. A backup creates the last
level of its target when it is missing, as /PATH mode does. Paths this
program prints name the directory on the host beside the drive letter, as in
E:\BACKUP\ (/mnt/backup/BACKUP).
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
)" + common::exitcode::kTable + "The same codes end KESTOR /PATH=... runs.\n";
  }();
  return kText.c_str();
}

std::string helpText(const std::string& command) {
  const CommandSpec* c = findCommand(command);
  // "help" has a row in the table but no page of its own, so it gets the whole help like an
  // unknown name.
  if (c == nullptr || c->command == Command::Help) return helpText();
  std::string usage = std::string("Usage: kestor-cli ") + c->synopsis;
  const std::string common = " [--data DIR] [--yes] [--quiet]";
  // Lines are held to 79 characters. For init, 18 + 4 + 31 = 53 fits on one line; for list, 18 +
  // 43 + 31 = 92 does not, and the common options move down. The 17 spaces and the leading space
  // of `common` put them under the synopsis.
  usage += usage.size() + common.size() > 79 ? "\n" + std::string(17, ' ') + common : common;
  std::string about;
  for (const std::string& line : aboutLines(*c)) about += "  " + line + "\n";
  if (findIn(c->options, "--json") != nullptr)
    about += "  with --json, one JSON document on standard output\n"
             "  instead of the text (its shape is in the README)\n";
  return usage + "\n\n" + about + "\nOptions of every command, before or after it:\n" + kCommonOptionsText +
         "  --help       this text\n\n"
         "Paths, questions and exit codes: kestor-cli --help\n";
}

// The inverse of findCommand. The pointer is to a string literal in the table, so the caller need
// not copy or free it.
const char* commandName(Command command) {
  for (const CommandSpec& c : commands())
    if (c.command == command) return c.name;
  return "help";
}

const char* versionText() {
  // Static for the same reason as the text in helpText: the pointer returned must outlive the
  // call.
  static const std::string kText = std::string("kestor-cli ") + KESTOR_VERSION;
  return kText.c_str();
}

}  // namespace kestor::cli
