// Two kestor-cli backups of two data directories (two shops' timers) into
// one target, as two processes: the second waits for the first's lock, then
// ends (exit 3) having touched nothing; started together, they take turns and
// the target always holds a set that verifies beside its own manifest.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/cli/CliFixture.h"

namespace {

using clitest::CliTest;
using clitest::Ran;
using clitest::noise;
using clitest::rows;
namespace stdfs = std::filesystem;

using clitest::has;

class TargetLock : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    writeHost("data/STOCK.TPS", rows(300000, 1));
    writeHost("data/BIG.TPS", noise(16 << 20, 2));  // long enough to stop the run half way
    writeHost("other/SALES.TPS", rows(200000, 3));
    ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
    ASSERT_EQ(cli({"init", "--data", "other"}).code, 0);
    stdfs::create_directories(host("sets"));
  }

  // The target's entries with their sizes.
  std::map<std::string, uintmax_t> targetFiles() const {
    std::map<std::string, uintmax_t> out;
    for (const auto& e : stdfs::recursive_directory_iterator(host("sets")))
      out[stdfs::relative(e.path(), host("sets")).string()] = e.is_regular_file() ? e.file_size() : 0;
    return out;
  }
};

TEST_F(TargetLock, ASecondBackupEndsTouchingNothingWhileTheFirstIsStopped) {
  ASSERT_EQ(cli({"backup", "--data", "data", "--to", "sets", "--yes"}).code, 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    if (::chdir(root.c_str()) != 0) ::_exit(99);
    ::setenv("KESTOR_DRIVES", "C=/", 1);
    const int out = ::open("run/first", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(KESTOR_CLI, KESTOR_CLI, "backup", "--data", "data", "--to", "sets", "--no-compress", "--yes",
            static_cast<char*>(nullptr));
    ::_exit(98);
  }
  // Stopped once its staging directory holds its volume.
  bool staged = false;
  for (int i = 0; i < 600000 && !staged; ++i) {
    staged = stdfs::exists(host("sets/.kestor-new/1.BKP"));
    if (!staged) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(first, SIGSTOP);
  ASSERT_TRUE(staged) << "the first backup never staged its set";
  const auto before = targetFiles();

  Ran second = cli({"backup", "--data", "other", "--to", "sets", "--yes"});
  EXPECT_EQ(second.code, 3) << second.out << second.err;
  EXPECT_TRUE(has(second.err, "another backup is writing to this target")) << second.err;
  EXPECT_EQ(targetFiles(), before);

  ::kill(first, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readHost("run/first");
  Ran verify = cli({"verify", "--data", "data", "--from", "sets"});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
}

TEST_F(TargetLock, TwoBackupsStartedTogetherLeaveASetThatVerifiesEveryRound) {
  writeHost("data/BIG.TPS", noise(1 << 20, 3));
  const std::string backup = "KESTOR_DRIVES=C=/ " + quoted(KESTOR_CLI) + " backup --to sets --yes --data ";
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string both = "cd " + quoted(root) + " && (" + backup + "data >run/a 2>&1 & a=$!; " + backup +
                             "other >run/b 2>&1 & b=$!; wait $a; echo $? >run/ca; wait $b; echo $? >run/cb)";
    ASSERT_EQ(std::system(both.c_str()), 0);
    const std::string ca = readHost("run/ca"), cb = readHost("run/cb");
    // Each either completed or waited its turn out (exit 3), never both the latter.
    EXPECT_TRUE(ca == "0\n" || ca == "3\n") << ca << readHost("run/a");
    EXPECT_TRUE(cb == "0\n" || cb == "3\n") << cb << readHost("run/b");
    EXPECT_TRUE(ca == "0\n" || cb == "0\n");
    Ran verify = cli({"verify", "--data", "data", "--from", "sets"});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    EXPECT_TRUE(has(verify.out, "checked against the set's manifest")) << verify.out;  // its own
    if (HasFailure()) break;
  }
}

}  // namespace
