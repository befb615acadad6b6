// Interruptions with real processes: `kestor-cli backup`, `KESTOR /PATH=...`
// (no screen) and `kestor-cli restore` get SIGTERM half way through their
// run. The process is held at a file change in the middle of the run (the
// crash-point library stops it there), the signal is sent and the process
// let go. Each must end by itself with exit code 3 and leave:
//  * for a backup: the last set as it was (it verifies), no image (*.BKX) in
//    the data directory, no staging directory in the target, and its run
//    line ("cancelled", exit code 3) in the run log;
//  * for a restore: every file as it was or as restored, no temporary (*.BKR).
// A second signal ends a run at once, with the same exit code.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/reliability/Machine.h"
#include "tests/reliability/PointRun.h"

namespace {

using reliability::readFile;
using reliability::writeFile;
namespace stdfs = std::filesystem;

struct Ended {
  bool stopped = false;  // it reached the point and was signalled there
  int code = -1;         // its exit code (-1: killed by a signal, or never ended)
  double seconds = 0;    // from the signal to its end
};

// Runs `program` with `args` in `dir`. With `stopAt` > 0 the process is held
// at that file change, sent SIGTERM there (and SIGHUP too when `signals` is
// 2) and let go; with `countFile` the file changes of the run are counted
// into it.
Ended run(const std::string& dir, const std::string& program, const std::vector<std::string>& args, long stopAt,
          int signals = 1, const std::string& countFile = "") {
  reliability::PointRun r;
  r.program = program;
  r.args = args;
  r.stopAt = stopAt;
  r.countFile = countFile;
  r.log = dir + "/run.log";
  r.drop = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_CONFIG_HOME=",
            "XDG_RUNTIME_DIR="};
  r.env = {"KESTOR_DRIVES=C=/", "KESTOR_RUN_LOG=" + dir + "/runs.log", "KESTOR_NOTIFY=0",
           "XDG_CONFIG_HOME=" + dir + "/config", "XDG_RUNTIME_DIR=" + dir + "/xdg"};
  stdfs::create_directories(dir + "/xdg");
  stdfs::permissions(dir + "/xdg", stdfs::perms::owner_all, stdfs::perm_options::replace);
  auto signalled = std::chrono::steady_clock::now();
  const reliability::PointEnd end = reliability::runToEnd(r, [&](pid_t pid) {
    // Signals of one kind do not queue: a second one is another kind.
    kill(pid, SIGTERM);
    if (signals > 1) kill(pid, SIGHUP);
    signalled = std::chrono::steady_clock::now();
    kill(pid, SIGCONT);
    return false;
  });
  Ended out;
  out.stopped = end.atPoint;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  if (end.exited) out.code = end.code;
  else if (end.signal != 0) ADD_FAILURE() << program << " died of signal " << end.signal << "\n" << readFile(r.log);
  return out;
}

// The data: big enough for the middle of a run to fall inside the copying.
const std::vector<reliability::DataFile>& signalData() {
  static const std::vector<reliability::DataFile> files = [] {
    std::vector<reliability::DataFile> f = reliability::dataSet();
    f.push_back({"CONSIGN.TPS", reliability::shopBytes(400000, 5)});  // eight chunks
    std::string noise(300000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    f.push_back({"VENDORS.TPS", noise});  // does not compress
    return f;
  }();
  return files;
}

class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = root.path() + "/data";
    stdfs::create_directories(data);
    for (const auto& f : signalData()) writeFile(data + "/" + f.name, f.bytes);
    ASSERT_EQ(run(root.path(), KESTOR_CLI, {"init", "--data", data, "--quiet"}, 0).code, 0) << log();
    stdfs::create_directories(root.path() + "/sets");
  }

  std::string log() { return readFile(root.path() + "/run.log"); }

  // The file changes of a clean run of `args`.
  long points(const std::string& program, const std::vector<std::string>& args) {
    const std::string countFile = root.path() + "/points";
    const Ended e = run(root.path(), program, args, 0, 1, countFile);
    EXPECT_EQ(e.code, 0) << log();
    return std::atol(readFile(countFile).c_str());
  }

  int verify(const std::string& set) {
    return run(root.path(), KESTOR_CLI, {"verify", "--data", data, "--from", set, "--quiet"}, 0).code;
  }

  // What a backup stopped half way must leave: the last set whole and
  // nothing of its own; and the run's line.
  void backupCancelled(const Ended& e, const std::string& target, const std::string& lastVolume) {
    EXPECT_TRUE(e.stopped);
    EXPECT_EQ(e.code, 3) << log();
    std::printf("[reliability] ended %.2f s after SIGTERM\n", e.seconds);
    EXPECT_TRUE(readFile(target + "/1.BKP") == lastVolume);
    EXPECT_FALSE(stdfs::exists(target + "/.kestor-new"));
    for (const auto& entry : stdfs::directory_iterator(data))
      EXPECT_NE(entry.path().extension(), ".BKX") << entry.path();
    EXPECT_EQ(verify(target), 0) << log();
    const std::string lines = readFile(root.path() + "/runs.log");
    EXPECT_NE(lines.find("KESTOR_OUTCOME=cancelled"), std::string::npos) << lines;
    EXPECT_NE(lines.find("KESTOR_EXIT_CODE=3"), std::string::npos) << lines;
    EXPECT_NE(lines.find("stopped by SIGTERM"), std::string::npos) << lines;
  }

  reliability::TempDir root{reliability::scratch("kestor-signal")};
  std::string data;
};

TEST_F(SignalTest, ABackupStoppedHalfWayByKestorCliOrKestorKeepsTheLastSet) {
  const std::string target = root.path() + "/sets/nightly";
  const std::vector<std::string> cli = {"backup", "--data", data, "--to", target, "--yes", "--quiet"};
  const long total = points(KESTOR_CLI, cli);
  ASSERT_GE(total, 20);
  ASSERT_EQ(verify(target), 0);
  const std::string lastVolume = readFile(target + "/1.BKP");
  for (const auto& f : signalData()) writeFile(data + "/" + f.name, f.bytes + "new");

  // Points while the set is being written: the last part of a run's file
  // changes is the log, written once the set is in place.
  for (long at : {total / 4, total / 3}) {
    SCOPED_TRACE("kestor-cli backup, SIGTERM at file change " + std::to_string(at) + " of " + std::to_string(total));
    stdfs::remove(root.path() + "/runs.log");
    backupCancelled(run(root.path(), KESTOR_CLI, cli, at), target, lastVolume);
  }

  // KESTOR /PATH with no screen, in the data directory, as a scheduler starts it.
  std::string windowsTarget = "C:" + target + "\\";
  std::replace(windowsTarget.begin(), windowsTarget.end(), '/', '\\');
  const std::vector<std::string> kestor = {"/PATH=" + windowsTarget};
  // Its file changes are the engine's, as kestor-cli's are: the same point
  // falls while the set is being written.
  SCOPED_TRACE("KESTOR /PATH, SIGTERM at file change " + std::to_string(total / 3));
  stdfs::remove(root.path() + "/runs.log");
  const std::string saved = stdfs::current_path();
  stdfs::current_path(data);
  const Ended e = run(root.path(), KESTOR_PROGRAM, kestor, total / 3);
  stdfs::current_path(saved);
  backupCancelled(e, target, lastVolume);

  // A second signal ends the run at once; what it leaves goes with the next run.
  SCOPED_TRACE("two signals");
  const Ended twice = run(root.path(), KESTOR_CLI, cli, total / 3, 2);
  EXPECT_EQ(twice.code, 3) << log();
  EXPECT_TRUE(readFile(target + "/1.BKP") == lastVolume);
  EXPECT_EQ(run(root.path(), KESTOR_CLI, cli, 0).code, 0) << log();
  for (const auto& entry : stdfs::directory_iterator(data)) EXPECT_NE(entry.path().extension(), ".BKX") << entry.path();
  EXPECT_FALSE(stdfs::exists(target + "/.kestor-new"));
  EXPECT_EQ(verify(target), 0) << log();
}

TEST_F(SignalTest, ARestoreStoppedHalfWayLeavesEveryFileWholeAndNoTemporary) {
  const std::string set = root.path() + "/sets/set";
  ASSERT_EQ(run(root.path(), KESTOR_CLI, {"backup", "--data", data, "--to", set, "--yes", "--quiet"}, 0).code, 0)
      << log();
  auto oldData = [&] {
    for (const auto& f : signalData()) writeFile(data + "/" + f.name, "old " + f.name);
  };
  const std::vector<std::string> restore = {"restore", "--data", data, "--from", set, "--yes", "--quiet"};
  oldData();
  const long total = points(KESTOR_CLI, restore);
  ASSERT_GE(total, 10);
  for (long at : {total / 3, total / 2}) {
    SCOPED_TRACE("restore, SIGTERM at file change " + std::to_string(at) + " of " + std::to_string(total));
    oldData();
    stdfs::remove(root.path() + "/runs.log");
    const Ended e = run(root.path(), KESTOR_CLI, restore, at);
    EXPECT_TRUE(e.stopped);
    EXPECT_EQ(e.code, 3) << log();
    std::printf("[reliability] ended %.2f s after SIGTERM\n", e.seconds);
    int restored = 0;
    for (const auto& f : signalData()) {
      const std::string now = readFile(data + "/" + f.name);
      EXPECT_TRUE(now == f.bytes || now == "old " + f.name) << f.name << " is torn (" << now.size() << " bytes)";
      restored += now == f.bytes ? 1 : 0;
    }
    EXPECT_LT(restored, static_cast<int>(signalData().size()));
    for (const auto& entry : stdfs::directory_iterator(data)) EXPECT_NE(entry.path().extension(), ".BKR") << entry.path();
    const std::string lines = readFile(root.path() + "/runs.log");
    EXPECT_NE(lines.find("restore set 1 from "), std::string::npos) << lines;
    EXPECT_NE(lines.find("KESTOR_OUTCOME=cancelled"), std::string::npos) << lines;
    EXPECT_NE(lines.find("stopped by SIGTERM"), std::string::npos) << lines;
  }
}

}  // namespace
