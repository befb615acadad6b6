// The progress line: percent of the bytes to do, rate and time left from the
// figures and the time taken, the file in hand; at most ten lines a second;
// and on a real terminal, for backup, verify and restore, taken off again at
// the end, with nothing shown under --quiet.

#include "kestor/cli/Progress.h"
#include "tests/cli/CliFixture.h"

// After the project's headers: <pty.h> brings the terminal's macros, among
// them one named as a field of the record format.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

using kestor::cli::ProgressFigures;
using kestor::cli::ProgressMeter;
using kestor::cli::progressLine;
using namespace std::chrono_literals;

using clitest::has;

TEST(ProgressLine, FiguresFromDoneTotalAndElapsed) {
  const struct {
    const char* name;
    ProgressFigures f;
    std::string line;
  } cases[] = {
      {"nothing done yet", {"Backing up", 0, 1000, 0, "STOCK.TPS", ""}, "Backing up   0%  -- B/s  --:-- left  STOCK.TPS"},
      {"under a second: no rate yet", {"Backing up", 500, 1000, 0.5, "STOCK.TPS", ""},
       "Backing up  50%  -- B/s  --:-- left  STOCK.TPS"},
      {"a third in ten seconds", {"Restoring", 12300000, 36900000, 10, "SALES.TPS", ""},
       "Restoring  33%  1.2 MB/s  0:20 left  SALES.TPS"},
      {"percent rounded down, time left rounded up, a note", {"Backing up", 42, 100, 2, "STOCK.TPS", "compressing"},
       "Backing up  42%  21 B/s  0:03 left  STOCK.TPS (compressing)"},
      {"more done than estimated", {"Backing up", 1100, 1000, 2, "X.TPS", ""}, "Backing up 100%  550 B/s  0:00 left  X.TPS"},
      {"total not known: no percent, no time left", {"Verifying", 4000000, 0, 2, "F.TPS", ""}, "Verifying  2.0 MB/s  F.TPS"},
      {"hours left", {"Backing up", 1000000, 4601000000, 1, "BIG.TPS", ""},
       "Backing up   0%  1.0 MB/s  1:16:40 left  BIG.TPS"},
      {"a rate just under a unit is shown in the next", {"Verifying", 999960, 0, 1, "", ""}, "Verifying  1.0 MB/s"},
      {"kilobytes", {"Verifying", 150000, 0, 1, "", ""}, "Verifying  150 kB/s"},
      {"a name's control characters escaped", {"Restoring", 0, 10, 0, "EVIL\x1b[2J.TPS", ""},
       "Restoring   0%  -- B/s  --:-- left  EVIL\\x1b[2J.TPS"},
  };
  for (const auto& c : cases) EXPECT_EQ(progressLine(c.f), c.line) << c.name;
}

TEST(ProgressLine, ALongNameIsCutFromItsStart) {
  const std::string dir = "C:\\SHOP\\" + std::string(90, 'D') + "\\";
  const std::string line = progressLine({"Restoring", 50, 100, 0.5, dir + "STOCK.TPS", "compressing"});
  EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(line.rfind("Restoring  50%  -- B/s  --:-- left  ...DDD", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with("D\\STOCK.TPS (compressing)")) << line;
  // Never in the middle of a UTF-8 character.
  const std::string euros = progressLine({"Restoring", 0, 0, 0, std::string(40, '.') + std::string(30, 'x') + "\xe2\x82\xac\xe2\x82\xac", ""}, 30);
  EXPECT_LE(euros.size(), 30u);
  EXPECT_TRUE(euros.ends_with("xx\xe2\x82\xac\xe2\x82\xac")) << euros;
}

TEST(ProgressMeter, TimesFromTheFirstFiguresAndDrawsTenTimesASecond) {
  std::chrono::steady_clock::time_point now{};
  now += 1h;  // any start
  ProgressMeter meter("Verifying", [&] { return now; });
  EXPECT_EQ(meter.line(0, 100, "A.TPS"), "Verifying   0%  -- B/s  --:-- left  A.TPS");
  now += 50ms;
  EXPECT_EQ(meter.line(10, 100, "A.TPS"), "") << "too soon";
  EXPECT_EQ(meter.line(10, 100, "A.TPS", "", true), "Verifying  10%  -- B/s  --:-- left  A.TPS") << "forced";
  now += 2s;  // 2.05 s since the first figures
  EXPECT_EQ(meter.line(50, 100, "B.TPS"), "Verifying  50%  24 B/s  0:03 left  B.TPS");
}

// kestor-cli with its standard error on a terminal (a pseudo-terminal this
// test reads) and its standard output in run/out.
class OnATerminal : public clitest::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    data = {{"PLAIN.TPS", clitest::noise(30000, 1)}, {"STOCK.TPS", clitest::rows(200000, 2)}};
    writeData();
    ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  }

  // What the terminal received; `code` the exit code.
  std::string terminal(const std::vector<std::string>& args, int& code) {
    writeHost("run/out", "");
    // Everything the child needs is made before it is forked.
    std::vector<std::string> words = {KESTOR_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string drives = "KESTOR_DRIVES=C=/";
    char* envp[] = {drives.data(), nullptr};
    const std::string out = host("run/out");
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_TRUNC);
      const int i = ::open("/dev/null", O_RDONLY);
      if (o < 0 || i < 0 || ::chdir(root.c_str()) != 0) ::_exit(126);
      ::dup2(o, STDOUT_FILENO);
      ::dup2(i, STDIN_FILENO);
      ::execve(KESTOR_CLI, argv.data(), envp);
      ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    std::string got;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;  // EIO once the program has ended
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return got;
  }
};

TEST_F(OnATerminal, BackupVerifyAndRestoreShowOneLineAndTakeItOff) {
  std::filesystem::create_directories(host("out"));
  const struct {
    std::vector<std::string> args;
    const char* action;
  } runs[] = {
      {{"backup", "--data", "data", "--to", "set"}, "Backing up"},
      {{"verify", "--data", "data", "--from", "set"}, "Verifying"},
      {{"restore", "--data", "data", "--from", "set", "--to", "out"}, "Restoring"},
  };
  for (const auto& run : runs) {
    int code = -1;
    const std::string shown = terminal(run.args, code);
    EXPECT_EQ(code, 0) << run.action << shown;
    // Drawn from the start of the line: what, how far, how long, which file.
    const std::size_t at = shown.find(std::string("\r") + run.action + " ");
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string line = shown.substr(at + 1, shown.find('\r', at + 1) - at - 1);
    EXPECT_TRUE(has(line, "%  ") && has(line, " left  ")) << line;
    EXPECT_TRUE(has(line, "PLAIN.TPS") || has(line, "STOCK.TPS")) << line;
    // Taken off before the program ends: blanks over it, back to the start.
    const std::size_t last = shown.rfind(std::string("\r") + run.action + " ");
    const std::size_t width = shown.find('\r', last + 1) - last - 1;
    EXPECT_TRUE(has(shown.substr(last), "\r" + std::string(width, ' ') + "\r")) << shown;
    // The results stay on standard output.
    EXPECT_FALSE(has(readHost("run/out"), run.action));

    std::vector<std::string> quiet = run.args;
    quiet.push_back("--quiet");
    EXPECT_FALSE(has(terminal(quiet, code), run.action)) << "--quiet";
    EXPECT_EQ(code, 0);
  }
  expectRestoredIn("out");
}

}  // namespace
