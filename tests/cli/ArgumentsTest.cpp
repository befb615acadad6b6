// The command line: commands with their options, the options of every
// command on either side of it, help and version, and the usage errors with
// the nearest valid name.

#include <gtest/gtest.h>

#include <sstream>

#include "kestor/cli/Arguments.h"
#include "kestor/cli/Commands.h"

namespace {

using kestor::cli::Command;
using kestor::cli::helpText;
using kestor::cli::parseArguments;

// Each parse yields an error text and the arguments read. The error is asserted empty first, so
// that a refused line stops the test with its message instead of a run of failed fields.
TEST(Arguments, ReadsEachCommandsOptions) {
  // The value of --to is the next word and that of --data follows an equals sign, so one call
  // covers both spellings. The three flags stand alone.
  auto backup = parseArguments({"backup", "--to", "/mnt/b", "--data=/shop", "--no-compress", "--yes", "--quiet"});
  ASSERT_EQ(backup.error, "");
  EXPECT_EQ(backup.args.command, Command::Backup);
  EXPECT_EQ(backup.args.to, "/mnt/b");
  EXPECT_EQ(backup.args.data, "/shop");
  EXPECT_TRUE(backup.args.noCompress && backup.args.yes && backup.args.quiet);
  // A level not asked for stays empty and does not turn into "normal", so a caller can tell the
  // two apart.
  EXPECT_EQ(backup.args.level, "");
  for (const char* level : {"fast", "normal", "best"})
    EXPECT_EQ(parseArguments({"backup", "--to", "b", "--level", level}).args.level, level);
  // Options left out must read as not given: the flag is false, and keep holds no value at all,
  // which is not the same as 0.
  EXPECT_FALSE(backup.args.readBack || backup.args.keep.has_value());
  auto nightly = parseArguments({"backup", "--to", "b", "--verify", "--keep", "7"});
  ASSERT_EQ(nightly.error, "");
  EXPECT_TRUE(nightly.args.readBack);
  // Comparing an optional with a number also proves that it is set, since an empty one equals no
  // number.
  EXPECT_EQ(nightly.args.keep, 7);
  // Zero is the lowest count accepted and must arrive as a value. A parser that treated 0 as "not
  // given" would fail here.
  EXPECT_EQ(parseArguments({"backup", "--to", "b", "--keep=0"}).args.keep, 0);

  // --only may be repeated, unlike --to, and gathers its names in the order given with their case
  // untouched: "b.tps" is not raised to capitals here.
  auto restore = parseArguments({"restore", "--from", "E:\\BACKUP\\", "--only", "A.TPS", "--only=b.tps", "--to", "x"});
  ASSERT_EQ(restore.error, "");
  EXPECT_EQ(restore.args.from, "E:\\BACKUP\\");
  EXPECT_EQ(restore.args.only, (std::vector<std::string>{"A.TPS", "b.tps"}));
  EXPECT_EQ(restore.args.to, "x");
  EXPECT_EQ(parseArguments({"restore", "--from", "a", "--set", "41"}).args.set, 41);
  // A negative number is a valid value for --set, while the bare argument of list refuses "-5" in
  // the table of errors below.
  EXPECT_EQ(parseArguments({"verify", "--from", "a", "--set=-2"}).args.set, -2);

  // A backup may name a local target and a remote together. For verify, --from and --offsite
  // exclude each other.
  auto offsite = parseArguments({"backup", "--to", "b", "--offsite", "shop:kestor/till1", "--offsite-keep", "3"});
  ASSERT_EQ(offsite.error, "");
  EXPECT_EQ(offsite.args.offsite, "shop:kestor/till1");
  EXPECT_EQ(offsite.args.offsiteKeep, 3);
  // The remote stands in for --from, so the check for a missing source must accept either. Nothing
  // need follow the colon: "shop:" is a whole remote.
  auto fetch = parseArguments({"restore", "--offsite", "shop:", "--set", "4"});
  ASSERT_EQ(fetch.error, "");
  EXPECT_EQ(fetch.args.offsite, "shop:");
  EXPECT_EQ(fetch.args.set, 4);

  auto list = parseArguments({"list", "12"});
  ASSERT_EQ(list.error, "");
  // This has to be an assertion that stops the test, because the next line dereferences the
  // optional, which is undefined when it is empty. The bare number of list lands in the same field
  // that --set fills for restore and verify.
  ASSERT_TRUE(list.args.set.has_value());
  EXPECT_EQ(*list.args.set, 12);
  EXPECT_FALSE(parseArguments({"list"}).args.set.has_value());

  EXPECT_TRUE(parseArguments({"verify", "--from", "d", "--compare"}).args.compare);
  // An empty command line counts as a request for help, not as a mistake. "backup -h" is one too,
  // although the --to that a backup needs is absent.
  for (auto help : std::vector<std::vector<std::string>>{{}, {"--help"}, {"help"}, {"backup", "-h"}})
    EXPECT_EQ(parseArguments(help).args.command, Command::Help);
}

// The whole message is compared, so a change of wording in the parser has to be repeated here.
// Where a row holds several oddities, it also fixes which one is reported: "--from= --to x"
// complains of the empty --from. "1234567890" is refused as a set number although it would fit in
// a signed 32-bit integer, so the limit is tighter than overflow.
TEST(Arguments, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{"copy"}, "unknown command \"copy\""},
      {{"--to", "x", "backup"}, "--to is an option of backup: it comes after the command"},
      {{"--from", "x"}, "--from is an option of restore, verify and info: it comes after the command"},
      {{"--data", "x"}, "no command given: init, backup, restore, verify, list, info or check-age"},
      {{"--data", "x", "list", "--data", "y"}, "--data is given twice"},
      {{"restore", "--to", "x"}, "restore needs --from PATH or --offsite REMOTE:PATH"},
      {{"verify"}, "verify needs --from PATH or --offsite REMOTE:PATH"},
      {{"verify", "--from", "a", "--offsite", "r:x"}, "verify takes --from PATH or --offsite REMOTE:PATH, not both"},
      {{"backup", "--to", "a", "--offsite=--config=x"},
       "--offsite takes a remote as rclone names it (REMOTE:PATH), not \"--config=x\""},
      {{"backup", "--to", "a", "--offsite-keep", "0"},
       "--offsite-keep takes the number of sets to keep off-site, 1 to 999, not \"0\""},
      {{"list", "3", "--offsite", "r:"}, "list --offsite takes no set number"},
      {{"info", "--offsite", "r:"}, "unknown option --offsite for info"},
      {{"info", "--from"}, "--from needs a value"},
      {{"info", "--from="}, "--from needs a value"},
      {{"backup", "--to", "a", "--compare"}, "unknown option --compare for backup"},
      {{"backup", "--to", "a", "--to", "b"}, "--to is given twice"},
      {{"backup", "--to", "a", "--level", "max"}, "--level takes fast, normal or best, not \"max\""},
      {{"backup", "--to", "a", "--level"}, "--level needs a value"},
      {{"restore", "--from", "a", "--level", "best"}, "unknown option --level for restore"},
      {{"init", "--yes=1"}, "--yes takes no value"},
      {{"backup", "--to", "a", "--keep", "1000"}, "--keep takes the number of sets to keep, 0 to 999, not \"1000\""},
      {{"backup", "--to", "a", "--keep", "-1"}, "--keep takes the number of sets to keep, 0 to 999, not \"-1\""},
      {{"backup", "--to", "a", "--verify=yes"}, "--verify takes no value"},
      {{"restore", "--from", "a", "--set", "4x"}, "--set takes a set number, not \"4x\""},
      {{"restore", "--from", "a", "--verify"}, "unknown option --verify for restore"},
      {{"list", "--set", "3"}, "unknown option --set for list"},
      {{"list", "x1"}, "list takes a set number, not \"x1\""},
      {{"list", "1", "2"}, "unexpected argument \"2\" for list"},
      {{"init", "stray"}, "unexpected argument \"stray\" for init"},
      {{"list", "-5"}, "list takes a set number, not \"-5\""},
      {{"list", "1234567890"}, "list takes a set number, not \"1234567890\""},
      {{"backup", "--to", ""}, "--to needs a value"},
      {{"restore", "--from", "a", "--only", "A.TPS", "--only="}, "--only needs a value"},
      // "--to=" does not take the next argument for its value.
      {{"restore", "--from=", "--to", "x"}, "--from needs a value"},
      {{"backup", "--to", "a", "--no-compress=no"}, "--no-compress takes no value"},
      {{"--quiet", "list", "--quiet"}, "--quiet is given twice"},
      {{"x", "info", "--from", "f"}, "unknown command \"x\""},  // before the command: no argument of it
      // Past "--" nothing is an option.
      {{"restore", "--from", "a", "--", "--to", "x"}, "unexpected argument \"--to\" for restore"},
      {{"list", "--", "--data"}, "list takes a set number, not \"--data\""},
  };
  // A failed row does not stop the loop, so one run shows every message that differs.
  for (const auto& c : cases) EXPECT_EQ(parseArguments(c.argv).error, c.error);
}

TEST(Arguments, CommonOptionsComeBeforeOrAfterTheCommand) {
  // The same request in three orders: the common options split around the command, all after it,
  // and all before it. Each must give identical arguments, while --from stays behind its command
  // in all three.
  for (auto argv : std::vector<std::vector<std::string>>{
           {"--data", "/shop", "--yes", "restore", "--from", "f", "--quiet"},
           {"restore", "--quiet", "--from", "f", "--data=/shop", "--yes"},
           {"--quiet", "--data=/shop", "--yes", "restore", "--from", "f"}}) {
    auto p = parseArguments(argv);
    ASSERT_EQ(p.error, "") << argv[0];
    EXPECT_EQ(p.args.command, Command::Restore);
    EXPECT_EQ(p.args.data, "/shop");
    EXPECT_EQ(p.args.from, "f");
    EXPECT_TRUE(p.args.yes && p.args.quiet);
  }
  // A value is taken whatever it looks like: a name of a command or an option.
  auto values = parseArguments({"restore", "--from", "backup", "--to", "--yes", "--only", "list"});
  ASSERT_EQ(values.error, "");
  EXPECT_EQ(values.args.from, "backup");
  EXPECT_EQ(values.args.to, "--yes");
  // The word "--yes" was used up as the value of --to, so it must not switch on the flag as well.
  EXPECT_FALSE(values.args.yes);
  // "list" here is a file name and does not start a second command.
  EXPECT_EQ(values.args.only, std::vector<std::string>{"list"});
  // After "--" a set number may look like an option.
  auto list = parseArguments({"list", "--", "7"});
  ASSERT_EQ(list.error, "");
  // The "--" is dropped and not counted as an argument. Otherwise list would see two arguments, or
  // try to read "--" as its set number.
  EXPECT_EQ(list.args.set, 7);
}

// A request for help replaces the command: "backup --help" gives the command Help, with "backup"
// kept in helpFor. An empty helpFor asks for the general help, which is also what "help help"
// gives.
TEST(Arguments, HelpOfOneCommandOrAllAndTheVersion) {
  const struct {
    std::vector<std::string> argv;
    const char* helpFor;  // nullptr: the version
  } cases[] = {
      {{}, ""},
      {{"-h"}, ""},
      {{"help"}, ""},
      {{"help", "help"}, ""},
      {{"--data", "x", "--help"}, ""},
      {{"help", "backup"}, "backup"},
      {{"backup", "--help"}, "backup"},
      {{"backup", "-h"}, "backup"},            // before the missing --to is noticed
      {{"restore", "--frob", "help"}, "restore"},  // a request for help wins over a mistake
      {{"list", "help"}, "list"},
      {{"--yes", "verify", "--help"}, "verify"},
      {{"--version"}, nullptr},
      {{"info", "--version"}, nullptr},
  };
  for (const auto& c : cases) {
    auto p = parseArguments(c.argv);
    // The first row has no words, so argv[0] may be read only after the check for an empty list.
    const std::string line = c.argv.empty() ? "(nothing)" : c.argv[0] + " ...";
    ASSERT_EQ(p.error, "") << line;
    // The null pointer has to be sorted out before the comparison with helpFor below, since a
    // string cannot be compared with a null pointer.
    if (c.helpFor == nullptr) {
      EXPECT_TRUE(p.args.version) << line;
    } else {
      EXPECT_FALSE(p.args.version) << line;
      EXPECT_EQ(p.args.command, Command::Help) << line;
      EXPECT_EQ(p.args.helpFor, c.helpFor) << line;
    }
  }

  // One command's help: its own usage and text, no other command's, and the
  // options every command takes.
  const std::string backup = helpText("backup");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the text begins with this usage.
  EXPECT_EQ(backup.rfind("Usage: kestor-cli backup [--to PATH] [--no-compress] [--level fast|normal|best]\n"
                         "         [--verify] [--keep N] [--offsite REMOTE:PATH [--offsite-keep N]] [--json]\n",
                         0),
            0u)
      << backup;
  EXPECT_NE(backup.find("--data DIR"), std::string::npos);
  // The bare word is searched for, so even a passing mention of "restore" in the prose of backup's
  // help fails this line.
  EXPECT_EQ(backup.find("restore"), std::string::npos) << backup;
  EXPECT_EQ(backup.find("Exit codes:"), std::string::npos);
  EXPECT_EQ(helpText(""), helpText());
  const std::string all = helpText();
  // The leading spaces and line ends belong to the match and pin the layout as well as the words.
  // Exit code 64 is the one the next test expects for a mistyped command.
  for (const char* part : {"Exit codes:\n", "  64  the command line is wrong\n", "  help [COMMAND]", "--version"})
    EXPECT_NE(all.find(part), std::string::npos) << part;
}

// What the program prints and returns for help, version and a mistake.
TEST(Arguments, RunPrintsHelpVersionAndUsageErrors) {
  // Both streams are compared in full: help and version go to the output and leave the error
  // stream empty, and a mistake does the reverse. For the mistake, the parser's message gains the
  // program's name in front and a hint on a second line.
  const struct {
    std::vector<std::string> argv;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--version"}, 0, std::string("kestor-cli ") + KESTOR_VERSION + "\n", ""},
      {{"help", "list"}, 0, helpText("list"), ""},
      {{"--help"}, 0, helpText(), ""},
      {{"restor", "--from", "x"}, 64, "",
       "kestor-cli: unknown command \"restor\". Did you mean 'restore'?\nTry \"kestor-cli --help\".\n"},
  };
  for (const auto& c : cases) {
    // The streams are made anew for each row, so no text carries over from the row before. The
    // input is empty, so anything that tried to read an answer would meet its end at once.
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(kestor::cli::runCli(c.argv, in, out, err, {}), c.code) << c.argv[0];
    EXPECT_EQ(out.str(), c.out) << c.argv[0];
    EXPECT_EQ(err.str(), c.err) << c.argv[0];
  }
}

// The guess is part of the error text itself. Case is ignored in the search, yet the name is
// quoted as typed, as "VERIFY" shows. The distance allowed depends on length: "--compair" is two
// edits from "--compare" and gets a guess, while "fast" is as far from "list" and gets none. An
// unknown option ahead of the command is still reported for that command, as with "-data x list";
// with no command, as in "--verison", the message leaves out the "for" part.
TEST(Arguments, AMistypedNameGetsTheNearestValidOne) {
  const struct {
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{"restor"}, "unknown command \"restor\". Did you mean 'restore'?"},
      {{"bakcup", "--to", "x"}, "unknown command \"bakcup\". Did you mean 'backup'?"},  // two letters swapped
      {{"VERIFY"}, "unknown command \"VERIFY\". Did you mean 'verify'?"},
      {{"help", "lst"}, "unknown command \"lst\". Did you mean 'list'?"},
      {{"backup", "--to", "x", "--levl", "fast"}, "unknown option --levl for backup. Did you mean '--level'?"},
      {{"restore", "--from", "x", "--olden"}, "unknown option --olden for restore. Did you mean '--older'?"},
      {{"verify", "--from", "x", "--compair"}, "unknown option --compair for verify. Did you mean '--compare'?"},
      {{"list", "--quite"}, "unknown option --quite for list. Did you mean '--quiet'?"},
      {{"-data", "x", "list"}, "unknown option -data for list. Did you mean '--data'?"},
      {{"--verison"}, "unknown option --verison. Did you mean '--version'?"},
      {{"--no-compres", "backup"}, "unknown option --no-compres for backup. Did you mean '--no-compress'?"},
      // Nothing near: no guess.
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"it"}, "unknown command \"it\""},
      {{"fast"}, "unknown command \"fast\""},  // two edits from "list": too far for four letters
      {{"info", "--from", "x", "-x"}, "unknown option -x for info"},
  };
  // The label reads argv[0], so every row here needs at least one word.
  for (const auto& c : cases) EXPECT_EQ(parseArguments(c.argv).error, c.error) << c.argv[0];
}

}  // namespace
