#include "platform/Journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/EnvVar.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

// The line syslog and files get: one line whatever the values hold, and the
// fields readable back as NAME=value.
TEST(JournalTest, LogLineKeepsEveryFieldOnOneLine) {
  struct Case {
    std::string message;
    std::vector<LogField> fields;
    std::string line;
  } cases[] = {
      {"backup done", {}, "backup done"},
      {"backup set 3 done",
       {{"KESTOR_SET", "3"}, {"KESTOR_OUTCOME", "done"}},
       "backup set 3 done [KESTOR_SET=3 KESTOR_OUTCOME=done]"},
      // Blanks, quotes, backslashes, brackets and nothing at all are quoted.
      {"m",
       {{"A", "E:\\NIGHTLY\\"}, {"B", "two words"}, {"C", ""}, {"D", "say \"hi\""}, {"E", "x]"}},
       "m [A=\"E:\\\\NIGHTLY\\\\\" B=\"two words\" C=\"\" D=\"say \\\"hi\\\"\" E=\"x]\"]"},
      // A line break or ESC in a name cannot start a second line.
      {"bad\nname\x1b", {{"KESTOR_REASON", "a\nb"}}, "bad\\x0aname\\x1b [KESTOR_REASON=\"a\\x0ab\"]"},
      // Bytes past ASCII go through as they are.
      {"caf\xc3\xa9", {{"N", "\xff"}}, "caf\xc3\xa9 [N=\xff]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LogEntry e;
    e.identifier = "kestor-cli";
    e.message = c.message;
    e.fields = c.fields;
    EXPECT_EQ(logLine(e), c.line);
  }
}

TEST(JournalTest, RunLogFileGetsOneLinePerEntryAndNothingElse) {
  testsupport::TempDir dir;
  LogEntry e;
  e.identifier = "KESTOR";
  e.priority = LogPriority::Error;
  e.message = "backup failed";
  e.fields = {{"KESTOR_EXIT_CODE", "2"}};
  LogPlaces places;
  places.file = dir.host("run.log");
  places.journalSocket = dir.host("no-journal");
  for (int i = 0; i < 2; ++i) {
    auto sink = writeLog(e, places);
    ASSERT_TRUE(sink.isOk()) << sink.status().text();
    EXPECT_EQ(sink.value(), LogSink::File);
  }
  const std::string text = dir.read("run.log");
  const std::string tail = " KESTOR[" + std::to_string(::getpid()) + "]: " + logLine(e) + "\n";
  ASSERT_EQ(text.size() % 2, 0u);
  const std::string first = text.substr(0, text.size() / 2);
  ASSERT_GT(first.size(), tail.size());
  EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
  EXPECT_EQ(first[4], '-');  // 2024-03-01T23:30:05+0100
  EXPECT_EQ(first[10], 'T');
  EXPECT_EQ(text.substr(text.size() / 2).substr(first.size() - tail.size()), tail);

  // A file that cannot be made is an error, not a silent loss.
  places.file = dir.host("missing/run.log");
  auto failed = writeLog(e, places);
  EXPECT_FALSE(failed.isOk());
  EXPECT_FALSE(failed.status().text().empty());
}

TEST(JournalTest, WithoutAJournalTheEntryGoesToSyslog) {
  testsupport::TempDir dir;
  LogEntry e;
  e.identifier = "KESTOR";
  e.message = "backup set 1 done";
  LogPlaces places;
  places.journalSocket = dir.host("no-journal");
  auto sink = writeLog(e, places);
  ASSERT_TRUE(sink.isOk());
  EXPECT_EQ(sink.value(), LogSink::Syslog);
}

TEST(JournalTest, RunLogFileComesFromTheEnvironment) {
  {
    testsupport::EnvVar file("KESTOR_RUN_LOG", "/var/tmp/kestor-runs.log");
    EXPECT_EQ(defaultLogPlaces().file, "/var/tmp/kestor-runs.log");
  }
  testsupport::EnvVar none("KESTOR_RUN_LOG", nullptr);
  EXPECT_EQ(defaultLogPlaces().file, "");
  EXPECT_EQ(defaultLogPlaces().journalSocket, "/run/systemd/journal/socket");
}

}  // namespace
}  // namespace platform
