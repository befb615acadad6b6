#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Two real processes: while one copy holds its tables, a second start ends
// with the one-copy message and never reaches the frame.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kestor/data/Tables.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string runCapture(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  *status = p ? pclose(p) : -1;
  return out;
}

TEST(SecondCopy, EndsWithTheOneCopyMessage) {
  testsupport::TempDir temp("kestor-copies");
  const std::string& dir = temp.path();
  {
    auto files = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(files->setCurrentDir(dir).isOk());
    kestor::data::LogTables log(*files);
    ASSERT_TRUE(log.create().isOk());
    kestor::data::CfgTable cfg(*files);
    ASSERT_TRUE(cfg.create().isOk());
    ASSERT_TRUE(cfg.open().isOk());
    kestor::data::CFGRecord row;
    row.SYSID = 1;
    row.SPARE11 = 9;
    row.DRIVE = "1";
    ASSERT_TRUE(cfg.add(row).isOk());
  }
  std::string probe = KESTOR_START_PROBE;
  // The first copy holds its tables until its input closes.
  std::string fifo = dir + "/hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string firstCmd = "cd '" + dir + "' && '" + probe + "' hold < '" + fifo + "' > '" + dir + "/first.out' &";
  ASSERT_EQ(system(firstCmd.c_str()), 0);
  FILE* keepOpen = fopen(fifo.c_str(), "w");  // blocks until the first copy opened it
  ASSERT_NE(keepOpen, nullptr);
  // Wait (generously: the machine may be busy) for the first copy to run.
  bool running = false;
  for (int i = 0; i < 3000 && !running; ++i) {
    std::ifstream out(dir + "/first.out");
    std::string text((std::istreambuf_iterator<char>(out)), {});
    running = text.find("READY") != std::string::npos;
    if (!running) usleep(20000);
  }
  ASSERT_TRUE(running);
  int status = 0;
  std::string second = runCapture("cd '" + dir + "' && '" + probe + "'", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(second.find("BOX [] error: "), std::string::npos) << second;
  EXPECT_NE(second.find(" Do not run more than one copy!"), std::string::npos) << second;
  EXPECT_EQ(second.find("READY"), std::string::npos);
  EXPECT_EQ(second.find("Cannot Find CFG.TPS!"), std::string::npos);
  fclose(keepOpen);
  // Once the first copy has ended, a start goes through again.
  for (int i = 0; i < 3000; ++i) {
    std::string again = runCapture("cd '" + dir + "' && '" + probe + "'", &status);
    if (again.find("READY") != std::string::npos) break;
    usleep(20000);
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
