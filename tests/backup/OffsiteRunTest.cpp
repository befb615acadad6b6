// KESTOR /PATH=... as a real process drawn off screen, with kestor.ini's
// "offsite" naming an sftp remote of a real SSH server on the loopback
// address: the run copies the complete set there under its generation's name
// and checks it. With the server stopped the run ends with exit code 1 well
// within a minute, the sets here stay complete, and its line, its error
// output and its mail name the failed copy.

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kestor/backup/Generations.h"
#include "kestor/offsite/Offsite.h"
#include "platform/FileSystem.h"
#include "tests/support/RemoteServers.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace {

namespace stdfs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class OffsiteRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    for (const char* d : {"data", "config", "run", "e"}) stdfs::create_directories(root + "/" + d);
    stdfs::permissions(root + "/run", stdfs::perms::owner_all, stdfs::perm_options::replace);
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    std::ofstream(root + "/rclone.conf") << server.rcloneSection("sftp");
    remote = "sftp:" + root + "/server/shop";
    // The mail a run that went wrong sends, taken by a sendmail of the test's.
    std::ofstream(root + "/sendmail") << "#!/bin/sh\ncat >> '" << root << "/mail.txt'\n";
    stdfs::permissions(root + "/sendmail", stdfs::perms::owner_all);
    std::ofstream(root + "/data/kestor.ini") << "[setup]\noffsite=" << remote << "\nkeep=2\nmail=shop@example.com\n"
                                             << "sendmail=" << root << "/sendmail\n";
    fs = platform::makeRealFileSystem("C=/;E=" + root + "/e");
    ASSERT_TRUE(fs->setCurrentDir(root + "/data").isOk());
    testsupport::makeTables(*fs, 5, "1");
  }

  struct Outcome {
    int code = -1;
    double seconds = 0;
    std::string err;
  };

  Outcome kestor() {
    const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen "
                            "KESTOR_DRIVES='C=/;E=" + root + "/e' XDG_CONFIG_HOME='" + root +
                            "/config' XDG_RUNTIME_DIR='" + root + "/run' KESTOR_RUN_LOG='" + root +
                            "/runs.log' RCLONE_CONFIG='" + root + "/rclone.conf'";
    // The timeout only keeps a broken build from hanging the suite.
    const std::string cmd = "cd '" + root + "/data' && " + env + " timeout 120 '" + KESTOR_PROGRAM +
                            "' '/PATH=E:\\NIGHTLY\\' > /dev/null 2> '" + root + "/err.txt' < /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = readFile(root + "/err.txt");
    return o;
  }

  std::string lastRunLine() {
    std::istringstream in(readFile(root + "/runs.log"));
    std::string last;
    for (std::string l; std::getline(in, l);) last = l;
    return last;
  }

  std::vector<std::string> generationsIn(const std::string& dir) const {
    std::vector<std::string> out;
    if (!stdfs::exists(dir)) return out;
    for (const auto& e : stdfs::directory_iterator(dir))
      if (kestor::backup::parseGenerationName(e.path().filename().string())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::TempDir temp{"kestor-offsite-run"};
  std::string root;
  std::string remote;
  testsupport::SftpServer server{temp.path() + "/sshd"};
  std::unique_ptr<platform::FileSystem> fs;
};

TEST_F(OffsiteRun, ThePathRunCopiesItsSetOffsiteAndAFailedCopyIsLoud) {
  std::ofstream(root + "/data/STOCK.TPS") << std::string(400000, 's');
  Outcome o = kestor();
  ASSERT_EQ(o.code, 0) << o.err;
  std::vector<std::string> here = generationsIn(root + "/e/NIGHTLY");
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(generationsIn(root + "/server/shop"), here);
  EXPECT_EQ(readFile(root + "/server/shop/" + here[0] + "/1.BKP"), readFile(root + "/e/NIGHTLY/" + here[0] + "/1.BKP"));
  EXPECT_TRUE(has(lastRunLine(), "off-site: 1 set copied to " + remote + " and checked")) << lastRunLine();
  EXPECT_FALSE(stdfs::exists(root + "/mail.txt"));

  server.stop();
  std::ofstream(root + "/data/STOCK.TPS") << std::string(500000, 't');
  o = kestor();
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_LT(o.seconds, 60.0);
  const std::string failed = "off-site copy to " + remote + " failed: ";
  EXPECT_TRUE(has(o.err, "KESTOR: " + failed)) << o.err;
  const std::string line = lastRunLine();
  EXPECT_TRUE(has(line, "KESTOR_EXIT_CODE=1 ")) << line;
  EXPECT_TRUE(has(line, failed)) << line;
  const std::string mail = readFile(root + "/mail.txt");
  EXPECT_TRUE(has(mail, "Subject: KESTOR: off-site copy failed")) << mail;
  EXPECT_TRUE(has(mail, failed)) << mail;

  // Both sets here are complete; the remote still holds only the first.
  here = generationsIn(root + "/e/NIGHTLY");
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(generationsIn(root + "/server/shop").size(), 1u);
  const auto local = kestor::offsite::localSets(*fs, "E:\\NIGHTLY\\", true);
  ASSERT_EQ(local.size(), 2u);
  for (const auto& set : local) {
    const common::Status checked = kestor::offsite::checkLocalSet(*fs, set.directory, set.manifest);
    EXPECT_TRUE(checked.isOk()) << set.generation << ": " << checked.text();
  }
}

}  // namespace
