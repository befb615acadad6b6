// Running another program with an argument vector: each word reaches it as it
// is (no shell, no splitting), its input is fed and its output read, and a
// program that does not end is stopped.

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform {
namespace {

TEST(RunProgram, WordsReachTheProgramAsTheyAre) {
  // Blanks, quotes, a leading '-' and shell characters are the program's
  // arguments, not a shell's: printf prints each between brackets.
  auto ran = runProgram({"printf", "[%s]", "a b", "-i", "--", "$(id)", "it's; rm x", ""}, "",
                        std::chrono::seconds(10));
  ASSERT_TRUE(ran.isOk()) << ran.status().text();
  EXPECT_EQ(ran.value().exitCode, 0);
  EXPECT_EQ(ran.value().output, "[a b][-i][--][$(id)][it's; rm x][]");
}

TEST(RunProgram, InputOutputAndExitCode) {
  // More input than a pipe holds, read back whole; standard error is in the
  // output too; the exit code is the program's.
  const std::string input(300000, 'x');
  auto ran = runProgram({"sh", "-c", "wc -c; echo oops >&2; exit 3"}, input, std::chrono::seconds(10));
  ASSERT_TRUE(ran.isOk()) << ran.status().text();
  EXPECT_EQ(ran.value().exitCode, 3);
  EXPECT_EQ(ran.value().output, "300000\noops\n");

  // A program that reads none of its input still ends and is heard.
  auto deaf = runProgram({"true"}, input, std::chrono::seconds(10));
  ASSERT_TRUE(deaf.isOk()) << deaf.status().text();
  EXPECT_EQ(deaf.value().exitCode, 0);
}

TEST(RunProgram, FailuresAreValues) {
  auto missing = runProgram({"/nonexistent/sendmail", "-i"}, "x", std::chrono::seconds(10));
  ASSERT_FALSE(missing.isOk());
  EXPECT_EQ(missing.status().code(), 2);
  EXPECT_EQ(runProgram({}, "", std::chrono::seconds(1)).status().code(), 87);
  // One that would run for ever is stopped at the timeout.
  auto hung = runProgram({"sleep", "60"}, "", std::chrono::milliseconds(200));
  ASSERT_FALSE(hung.isOk());
  EXPECT_NE(hung.status().text().find("did not end"), std::string::npos) << hung.status().text();
}

}  // namespace
}  // namespace platform
