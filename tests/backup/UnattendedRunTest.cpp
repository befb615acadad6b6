// KESTOR /PATH=... as a real process with nobody at the screen (no display,
// and the off-screen platform): wherever a person would be needed the run
// ends quickly with a short reason and a failure exit code, and changes
// nothing it was not asked to.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace {

namespace stdfs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string noise(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

struct Outcome {
  int code = -1;
  double seconds = 0;
  std::string err;
};

enum class Screen { None, Offscreen };

class UnattendedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    for (const char* d : {"data", "config", "run"}) stdfs::create_directories(root + "/" + d);
    stdfs::permissions(root + "/run", stdfs::perms::owner_all, stdfs::perm_options::replace);
    writeFile(root + "/data/STOCK.TPS", noise(700000, 1));
    writeFile(root + "/data/SALES.TPS", noise(900000, 2));
    fs = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(fs->setCurrentDir(root + "/data").isOk());
  }
  void TearDown() override {
    if (!mounted.empty()) ::umount(mounted.c_str());
  }

  Outcome kestor(const std::string& pathSwitch, const std::string& drives, Screen screen) {
    // No session bus: the failed runs' notifications go nowhere.
    std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS KESTOR_DRIVES='" +
                      drives + "' XDG_CONFIG_HOME='" + root + "/config' XDG_RUNTIME_DIR='" + root +
                      "/run' KESTOR_RUN_LOG='" + root + "/runs.log'";
    if (screen == Screen::Offscreen) env += " QT_QPA_PLATFORM=offscreen";
    // The timeout only keeps a broken build from hanging the suite.
    const std::string cmd = "cd '" + root + "/data' && " + env + " timeout 60 '" + KESTOR_PROGRAM + "' '" +
                            pathSwitch + "' > '" + root + "/out.txt' 2> '" + root + "/err.txt' < /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = readFile(root + "/err.txt");
    return o;
  }

  // A 1.44 MB floppy at `dir`: a tmpfs of that size, which the programs the
  // test starts see too. Without root the test first enters a user and mount
  // namespace of its own, where it may mount one; the empty text on success,
  // else why it could not.
  std::string floppy(const std::string& dir) {
    stdfs::create_directories(dir);
    if (::geteuid() != 0) {
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("no root, and no user namespace to mount in: ") + std::strerror(errno);
      writeFile("/proc/self/setgroups", "deny");
      writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    }
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1440k") != 0)
      return std::string("mounting a 1.44 MB tmpfs: ") + std::strerror(errno);
    mounted = dir;
    return "";
  }

  void expectStoppedQuickly(const Outcome& o, std::initializer_list<int> codes, const std::string& said) {
    EXPECT_NE(std::find(codes.begin(), codes.end(), o.code), codes.end()) << "exit " << o.code << "\n" << o.err;
    EXPECT_LT(o.seconds, 10.0);
    EXPECT_LT(o.err.size(), 4096u) << o.err.substr(0, 2000);
    EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
    // The run's line in the run log, with its exit code and its reason.
    std::vector<std::string> lines;
    std::istringstream log(readFile(root + "/runs.log"));
    for (std::string l; std::getline(log, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), ++runs) << "one line per run";
    const std::string reason = said.rfind("KESTOR: ", 0) == 0 ? said.substr(8) : said;
    EXPECT_NE(lines.back().find("KESTOR_EXIT_CODE=" + std::to_string(o.code) + " "), std::string::npos) << lines.back();
    const std::size_t at = lines.back().find(" KESTOR_REASON=");
    EXPECT_NE(at, std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(reason, at), std::string::npos) << lines.back();
  }

  testsupport::TempDir temp{"kestor-unattended"};
  std::string root;
  std::string mounted;
  std::unique_ptr<platform::FileSystem> fs;
  std::size_t runs = 0;  // lines the run log should hold
};

TEST_F(UnattendedRun, DriveNotReadyMissingCfgAndASecondCopyEndWithAReason) {
  testsupport::makeTables(*fs, 5, "1");
  for (Screen screen : {Screen::None, Screen::Offscreen}) {
    SCOPED_TRACE(screen == Screen::None ? "no screen" : "offscreen");
    // A: is not mapped: no directory stands behind the letter, nor will a disk.
    expectStoppedQuickly(kestor("/PATH=A:\\", "C=/", screen), {2}, "KESTOR: the target drive letter is not mapped");

    // Another copy holds the tables: the one-copy message, and the run ends.
    {
      auto held = fs->hold("cfg.tps");
      ASSERT_TRUE(held.isOk());
      const std::string target = root + "/e";
      stdfs::create_directories(target);
      expectStoppedQuickly(kestor("/PATH=E:\\", "C=/;E=" + target, screen), {2}, "Do not run more than one copy!");
      EXPECT_FALSE(stdfs::exists(target + "/1.BKP"));
    }
  }
  // No configuration table: none is made, the set number is not reset.
  stdfs::remove(root + "/data/cfg.tps");
  for (Screen screen : {Screen::None, Screen::Offscreen}) {
    expectStoppedQuickly(kestor("/PATH=E:\\", "C=/;E=" + root, screen), {2},
                         "KESTOR: the configuration table cfg.tps is missing");
    EXPECT_FALSE(stdfs::exists(root + "/data/cfg.tps"));
  }
}

TEST_F(UnattendedRun, AFullFloppyAndASetNeedingASecondDiskEndWithAReason) {
  const std::string a = root + "/a";
  const std::string why = floppy(a);
  ASSERT_EQ(why, "") << "the test needs a 1.44 MB file system at " << a;
  testsupport::makeTables(*fs, 5, "1");
  // 1.6 MB that does not compress: a second disk is needed.
  expectStoppedQuickly(kestor("/PATH=A:\\", "C=/;A=" + a, Screen::None), {3},
                       "KESTOR: the set does not fit on one disk and nobody is there to insert the next");
  for (const auto& e : stdfs::directory_iterator(a)) stdfs::remove_all(e.path());

  // A disk with nothing free.
  writeFile(a + "/FILLER", std::string(1440 * 1024, 'x'));
  expectStoppedQuickly(kestor("/PATH=A:\\", "C=/;A=" + a, Screen::Offscreen), {3},
                       "KESTOR: the target disk has not enough free space");
}

}  // namespace
