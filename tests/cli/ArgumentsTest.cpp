// The command line: commands with their options, and the usage errors.

#include <gtest/gtest.h>

#include "kestor/cli/Arguments.h"

namespace {

using kestor::cli::Command;
using kestor::cli::parseArguments;

TEST(Arguments, ReadsEachCommandsOptions) {
  auto backup = parseArguments({"backup", "--to", "/mnt/b", "--data=/shop", "--no-compress", "--yes", "--quiet"});
  ASSERT_EQ(backup.error, "");
  EXPECT_EQ(backup.args.command, Command::Backup);
  EXPECT_EQ(backup.args.to, "/mnt/b");
  EXPECT_EQ(backup.args.data, "/shop");
  EXPECT_TRUE(backup.args.noCompress && backup.args.yes && backup.args.quiet);
  EXPECT_EQ(backup.args.level, "");
  for (const char* level : {"fast", "normal", "best"})
    EXPECT_EQ(parseArguments({"backup", "--to", "b", "--level", level}).args.level, level);
  EXPECT_FALSE(backup.args.readBack || backup.args.keep.has_value());
  auto nightly = parseArguments({"backup", "--to", "b", "--verify", "--keep", "7"});
  ASSERT_EQ(nightly.error, "");
  EXPECT_TRUE(nightly.args.readBack);
  EXPECT_EQ(nightly.args.keep, 7);
  EXPECT_EQ(parseArguments({"backup", "--to", "b", "--keep=0"}).args.keep, 0);

  auto restore = parseArguments({"restore", "--from", "E:\\BACKUP\\", "--only", "A.TPS", "--only=b.tps", "--to", "x"});
  ASSERT_EQ(restore.error, "");
  EXPECT_EQ(restore.args.from, "E:\\BACKUP\\");
  EXPECT_EQ(restore.args.only, (std::vector<std::string>{"A.TPS", "b.tps"}));
  EXPECT_EQ(restore.args.to, "x");
  EXPECT_EQ(parseArguments({"restore", "--from", "a", "--set", "41"}).args.set, 41);
  EXPECT_EQ(parseArguments({"verify", "--from", "a", "--set=-2"}).args.set, -2);

  auto list = parseArguments({"list", "12"});
  ASSERT_EQ(list.error, "");
  ASSERT_TRUE(list.args.set.has_value());
  EXPECT_EQ(*list.args.set, 12);
  EXPECT_FALSE(parseArguments({"list"}).args.set.has_value());

  EXPECT_TRUE(parseArguments({"verify", "--from", "d", "--compare"}).args.compare);
  for (auto help : std::vector<std::vector<std::string>>{{}, {"--help"}, {"help"}, {"backup", "-h"}})
    EXPECT_EQ(parseArguments(help).args.command, Command::Help);
}

TEST(Arguments, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{"copy"}, "unknown command \"copy\""},
      {{"--data", "x", "list"}, "the command comes first, before --data"},
      {{"backup"}, "backup needs --to PATH"},
      {{"restore", "--to", "x"}, "restore needs --from PATH"},
      {{"verify"}, "verify needs --from PATH"},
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
  };
  for (const auto& c : cases) EXPECT_EQ(parseArguments(c.argv).error, c.error);
}

}  // namespace
