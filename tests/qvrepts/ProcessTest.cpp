// Starting a program from one command-line string on POSIX: split at blanks,
// found on the search path, environment and current directory handed on,
// returning at once or after the program ended, and no finished child left
// behind. The programs are tiny shell scripts in a temporary directory put on
// PATH; ordering is checked through the files they write, never by timing.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Process.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Polls `done` for up to 60 s; a bound against hanging, not a timing check.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Children of this process, running or ended but not reaped.
int children() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  const std::string self = std::to_string(::getpid());
  while (dirent* e = ::readdir(proc)) {
    std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    (void)state;
    if (ppid == self) ++count;
  }
  ::closedir(proc);
  return count;
}

class StartProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvrepts-process-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    hadPath_ = path != nullptr;
    ::setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
    ::setenv("QVR_OUT", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadPath_)
      ::setenv("PATH", oldPath_.c_str(), 1);
    else
      ::unsetenv("PATH");
    ::unsetenv("QVR_OUT");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // A script named `name` in the directory on PATH.
  void script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
  }

  // Shell text that waits (bounded) for `file` in the output directory and
  // writes "saw-go" or "no-go" to `result` there.
  static std::string awaitThenReport(const std::string& file, const std::string& result) {
    return "i=0; while [ ! -e \"$QVR_OUT/" + file + "\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
           "if [ -e \"$QVR_OUT/" + file + "\" ]; then r=saw-go; else r=no-go; fi\n"
           "echo $r > \"$QVR_OUT/" + result + ".tmp\"; mv \"$QVR_OUT/" + result + ".tmp\" \"$QVR_OUT/" +
           result + "\"";
  }

  std::string dir_;
  std::string oldPath_;
  bool hadPath_ = false;
};

TEST(SplitAtBlanks, RunsOfBlanksSeparateWords) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"C60PRNTX qv.TXR Vendor_Solditems_Report:2 /W",
       {"C60PRNTX", "qv.TXR", "Vendor_Solditems_Report:2", "/W"}},
      {"  a   b  ", {"a", "b"}},
      {"one", {"one"}},
      {"", {}},
      {"    ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::splitAtBlanks(c.line), c.words) << c.line;
}

TEST_F(StartProgram, FindsTheProgramOnPathAndHandsOnWordsEnvironmentAndDirectory) {
  script("QVR_ARGS",
         "echo \"$#|$1|$2|$3|$QVR_MARK|$(pwd -P)\" > \"$QVR_OUT/args\"\nexit 7");
  ::setenv("QVR_MARK", "shop mark", 1);
  auto r = platform::startProgram("QVR_ARGS  qv.TXR   Vendor_Solditems_Report:2 /W",
                                  platform::Wait::UntilEnd);
  ::unsetenv("QVR_MARK");
  ASSERT_TRUE(r.isOk()) << r.status().text();
  EXPECT_EQ(*r, 7);  // the exit code, for whoever cares

  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  char real[4096];
  ASSERT_NE(::realpath(cwd, real), nullptr);
  EXPECT_EQ(readFile(dir_ + "/args"),
            std::string("3|qv.TXR|Vendor_Solditems_Report:2|/W|shop mark|") + real + "\n");
}

TEST_F(StartProgram, NoWaitReturnsWhileTheProgramStillRuns) {
  // The script only ends after the test has created "go", which it does once
  // startProgram has returned: a start that waited would never see it.
  script("qvr_nowait", awaitThenReport("go", "result"));
  auto r = platform::startProgram("qvr_nowait", platform::Wait::No);
  ASSERT_TRUE(r.isOk()) << r.status().text();
  EXPECT_EQ(*r, 0);
  EXPECT_FALSE(exists(dir_ + "/result"));
  touch(dir_ + "/go");
  ASSERT_TRUE(eventually([&] { return exists(dir_ + "/result"); }));
  EXPECT_EQ(readFile(dir_ + "/result"), "saw-go\n");
}

TEST_F(StartProgram, WaitReturnsAfterTheProgramEndedAndKeepsTheWindowServed) {
  // The script ends only after whileWaiting has run (it creates "go"), so the
  // callback runs during the wait; the result file exists on return.
  script("qvr_wait", awaitThenReport("go", "result"));
  int calls = 0;
  bool resultSeenDuringWait = false;
  auto r = platform::startProgram("qvr_wait", platform::Wait::UntilEnd, [&] {
    if (++calls == 1) touch(dir_ + "/go");
    if (exists(dir_ + "/result") && calls == 1) resultSeenDuringWait = true;
  });
  ASSERT_TRUE(r.isOk()) << r.status().text();
  EXPECT_EQ(readFile(dir_ + "/result"), "saw-go\n");
  EXPECT_FALSE(resultSeenDuringWait);
  EXPECT_GE(calls, 2);  // during the wait and once after the end

  // Without a callback the caller simply blocks until the end.
  script("qvr_block", "sleep 0.2; echo done > \"$QVR_OUT/blocked\"");
  auto b = platform::startProgram("qvr_block", platform::Wait::UntilEnd);
  ASSERT_TRUE(b.isOk()) << b.status().text();
  EXPECT_EQ(readFile(dir_ + "/blocked"), "done\n");
}

TEST_F(StartProgram, FailuresToStartAreErrorsInWindowsTerms) {
  script("qvr_noexec", "exit 0", 0644);
  struct Case {
    std::string line;
    int code;
  } cases[] = {
      {"qvr_missing_program_xyz qv.TXR X /W", 2},
      {dir_ + "/nosuchdir/prog", 2},
      {"qvr_noexec", 5},
      {"", 87},
      {"   ", 87},
  };
  for (const Case& c : cases) {
    for (platform::Wait w : {platform::Wait::No, platform::Wait::UntilEnd}) {
      auto r = platform::startProgram(c.line, w);
      EXPECT_FALSE(r.isOk()) << c.line;
      EXPECT_EQ(r.code(), c.code) << c.line;
    }
  }
}

TEST_F(StartProgram, EndedProgramsStartedWithoutWaitAreReaped) {
  ASSERT_TRUE(exists("/proc/self/stat")) << "zombies are looked for in /proc";
  script("qvr_quick", "exit 3");
  for (int i = 0; i < 5; ++i) {
    auto r = platform::startProgram("qvr_quick", platform::Wait::No);
    ASSERT_TRUE(r.isOk()) << r.status().text();
  }
  // Once all have ended, none may be left as a zombie.
  EXPECT_TRUE(eventually([] { return children() == 0; }));
}

}  // namespace

#endif  // _WIN32
