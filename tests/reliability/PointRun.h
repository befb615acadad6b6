#pragma once
// A program of ours run as a real process under the crash-point library
// (KESTOR_CRASH_POINT): started with an environment of its own, its standard
// input from a file, its output and errors appended to a log; with a point
// set it stops itself there (SIGSTOP) and the caller decides what happens to
// it then: killed outright, or sent a signal and let go.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/reliability/Machine.h"

extern char** environ;

namespace reliability {

struct PointRun {
  std::string program;            // the executable
  std::vector<std::string> args;  // its arguments
  long stopAt = 0;                // the file change to stop at (0: none)
  std::string countFile;          // where the run's file changes are counted ("" for nowhere)
  std::string input;              // a file for its standard input ("" for /dev/null)
  std::string log;                // where its output and errors are appended
  std::vector<std::string> env;   // more of its environment
  // Environment entries of this process left out besides LD_PRELOAD, KESTOR_*
  // and ASAN_OPTIONS (which the run sets itself), by prefix ("DISPLAY=").
  std::vector<std::string> drop;
};

struct PointEnd {
  bool atPoint = false;  // it reached its point
  bool exited = false;   // it ended by itself
  int code = -1;         // its exit code when it did
  int signal = 0;        // the signal that ended it otherwise
};

// Runs `run` to its end. At its point `atPoint(pid)` is called with the
// process stopped there; it returns true when it ended the process (killed
// it, then it is reaped here) and false when it let the process go on. A run
// that neither ends nor reaches its point in two minutes hangs: killed, and
// the test fails.
inline PointEnd runToEnd(const PointRun& run, const std::function<bool(pid_t)>& atPoint) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool keep = v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("KESTOR_", 0) != 0 && v.rfind("ASAN_OPTIONS=", 0) != 0;
    for (const std::string& d : run.drop) keep = keep && v.rfind(d, 0) != 0;
    if (keep) env.push_back(v);
  }
  env.push_back(std::string("LD_PRELOAD=") + KESTOR_CRASH_POINT);
  env.push_back("KESTOR_CRASH_AT=" + std::to_string(run.stopAt));
  if (!run.countFile.empty()) env.push_back("KESTOR_CRASH_COUNT=" + run.countFile);
  env.insert(env.end(), run.env.begin(), run.env.end());
  // A sanitizer runtime would rather come first; here it need not.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* a = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + a;
  env.push_back(asan);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = {run.program};
  argStore.insert(argStore.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, run.input.empty() ? "/dev/null" : run.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, run.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, run.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  PointEnd out;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << run.program << ": " << rc;
    return out;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    int status = 0;
    const pid_t w = waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (w == pid && WIFSTOPPED(status)) {
      out.atPoint = true;
      if (atPoint(pid)) {
        waitpid(pid, &status, 0);
        out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return out;
      }
      continue;
    }
    if (w == pid) {
      out.exited = WIFEXITED(status);
      if (out.exited) out.code = WEXITSTATUS(status);
      else out.signal = WTERMSIG(status);
      return out;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << run.program << " hangs\n" << readFile(run.log);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace reliability
