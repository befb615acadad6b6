// A child process run to its end: argument vector as given (no shell),
// extra environment, standard output streamed, standard error kept and split
// into lines, the program killed at its limit or when the reader stops.

#include <gtest/gtest.h>

#include "platform/Child.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

TEST(ChildTest, RunsAnArgumentVectorWithItsEnvironmentAndStreams) {
  platform::ChildRun run;
  // A blank and a quote stay inside their argument: no shell reads them.
  run.argv = {"sh", "-c", "printf '%s|%s' \"$1\" \"$KESTOR_CHILD_TEST\"; echo one >&2; printf two >&2; exit 3", "sh",
              "a b'c"};
  run.environment = {{"KESTOR_CHILD_TEST", "set here"}};
  std::string out;
  std::vector<std::string> lines;
  run.out = [&](std::string_view piece) {
    out.append(piece);
    return true;
  };
  run.errLine = [&](std::string_view line) { lines.emplace_back(line); };
  auto end = platform::runChild(run);
  ASSERT_TRUE(end.isOk()) << end.status().text();
  EXPECT_EQ(end->exitCode, 3);
  EXPECT_FALSE(end->timedOut);
  EXPECT_EQ(out, "a b'c|set here");
  EXPECT_EQ(end->err, "one\ntwo");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST(ChildTest, AChildPastItsLimitOrOneTheReaderStopsIsKilled) {
  platform::ChildRun hang;
  hang.argv = {"sleep", "60"};
  hang.limit = std::chrono::milliseconds(200);
  auto end = platform::runChild(hang);
  ASSERT_TRUE(end.isOk());
  EXPECT_TRUE(end->timedOut);
  EXPECT_EQ(end->exitCode, 128 + 9);

  platform::ChildRun endless;
  endless.argv = {"yes"};
  int64_t read = 0;
  endless.out = [&](std::string_view piece) {
    read += static_cast<int64_t>(piece.size());
    return read < 100000;
  };
  end = platform::runChild(endless);
  ASSERT_TRUE(end.isOk());
  EXPECT_TRUE(end->stopped);
  EXPECT_FALSE(end->timedOut);

  platform::ChildRun missing;
  missing.argv = {"/nonexistent/program"};
  EXPECT_EQ(platform::runChild(missing).code(), 2);
}

TEST(ChildTest, APrivateTemporaryDirectoryIsForThisUserAloneAndGoesWhole) {
  auto dir = platform::makePrivateTempDir("kestor-child-test-");
  ASSERT_TRUE(dir.isOk());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::create_directories(*dir + "/a/b");
  std::filesystem::create_directory_symlink("/usr", *dir + "/a/link");
  EXPECT_TRUE(platform::removeTree(*dir).isOk());
  EXPECT_FALSE(std::filesystem::exists(*dir));
  EXPECT_TRUE(std::filesystem::exists("/usr/bin"));
}

}  // namespace
