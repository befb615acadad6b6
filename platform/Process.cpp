/*
 * Starts other programs and turns the way they end into one exit code. On POSIX, startProgram()
 * spawns the child itself and must reap it: by waiting, through a detached thread, or, when no
 * thread can be had, through a shared list that later calls work off first. runProgram() leaves
 * the child to runChild() and gathers both output streams into one capped text. On Windows,
 * startProgram() works on process handles instead.
 */
#include "platform/Process.h"

#include "platform/Child.h"

#include "platform/Errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>

#include "platform/SpawnDefaults.h"
#include <unistd.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;
#endif

namespace platform {

std::vector<std::string> splitAtBlanks(std::string_view commandLine) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && commandLine[i] == ' ') ++i;
    std::size_t start = i;
    while (i < commandLine.size() && commandLine[i] != ' ') ++i;
    // Trailing blanks leave start at the end of the text, so no empty word is added. Tabs do not
    // separate words here.
    if (i > start) words.emplace_back(commandLine.substr(start, i - start));
  }
  return words;
}

#ifdef _WIN32

common::Result<int> startProgram(const std::string& commandLine, Wait wait,
                                 const std::function<void()>& whileWaiting) {
  if (splitAtBlanks(commandLine).empty()) return error(err::InvalidParameter);
  // CreateProcessA takes a writable, null-terminated buffer, so the unsplit text is copied; the
  // split above only detects a blank line.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return error(static_cast<int>(GetLastError()));
  }
  CloseHandle(pi.hThread);
  int code = 0;
  if (wait == Wait::UntilEnd) {
    if (whileWaiting) {
      while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) whileWaiting();
      whileWaiting();
    } else {
      WaitForSingleObject(pi.hProcess, INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    code = static_cast<int>(exitCode);
  }
  CloseHandle(pi.hProcess);
  return code;
}

common::Result<ProgramRun> runProgram(const std::vector<std::string>&, const std::string&,
                                      std::chrono::milliseconds) {
  return error(err::InvalidParameter);
}

#else

namespace {

// Children that no reaper thread could be started for; reaped by later calls.
std::mutex pendingMutex;
std::vector<pid_t> pending;

void reapPending() {
  std::lock_guard<std::mutex> lock(pendingMutex);
  // WNOHANG keeps this from blocking: a child still running gives 0 and stays listed. ECHILD means
  // there is nothing left to wait for, so the entry goes too.
  std::erase_if(pending, [](pid_t pid) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

// Reaps `pid` as soon as it ends, so no finished child lingers.
void reapWhenEnded(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    pending.push_back(pid);
  }
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

}  // namespace

common::Result<int> startProgram(const std::string& commandLine, Wait wait,
                                 const std::function<void()>& whileWaiting) {
  reapPending();
  std::vector<std::string> words = splitAtBlanks(commandLine);
  if (words.empty()) return error(err::InvalidParameter);
  std::vector<char*> argv;
  // argv points into the strings of words, so words must stay unchanged until the spawn is done.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The child starts with no blocked signals and the default handling of the
  // signals a program expects at their defaults.
  posix_spawnattr_t attr;
  if (int rc = initChildAttributes(&attr); rc != 0) return fromErrno(rc);

  pid_t pid = 0;
  // posix_spawnp() returns the error number itself, so rc is converted and not errno.
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fromErrno(rc);

  if (wait == Wait::No) {
    reapWhenEnded(pid);
    return 0;
  }

  int status = 0;
  if (!whileWaiting) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return fromErrno(errno);
    }
    return exitCodeOf(status);
  }
  // Polled every 10 ms so the callback runs between checks. An interrupted waitpid() counts as
  // still running.
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      // Saved first, because the callback may change errno.
      int e = errno;
      whileWaiting();
      return fromErrno(e);
    }
    whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  whileWaiting();
  return exitCodeOf(status);
}

common::Result<ProgramRun> runProgram(const std::vector<std::string>& args, const std::string& input,
                                      std::chrono::milliseconds timeout) {
  reapPending();
  static constexpr std::size_t kOutputMax = 64 * 1024;
  ProgramRun result;
  const auto keep = [&result](std::string_view piece) {
    // The inner min() keeps the unsigned subtraction from wrapping. With 65,530 bytes kept, room
    // is 6, and the rest of the piece is dropped.
    const std::size_t room = kOutputMax - std::min(kOutputMax, result.output.size());
    result.output.append(piece.substr(0, room));
  };
  ChildRun run;
  run.argv = args;
  run.input = input;
  run.limit = timeout;
  // Returns true even once the cap is reached; keep() drops the surplus.
  run.out = [&keep](std::string_view piece) {
    keep(piece);
    return true;
  };
  run.errLine = [&keep](std::string_view line) {
    keep(line);
    keep("\n");
  };
  auto ended = runChild(run);
  if (!ended) return ended.status();
  // A timeout yields only the error: the output gathered so far is not returned. The message cuts
  // to whole seconds, so 1500 ms reads as 1.
  if (ended.value().timedOut)
    return common::Status::error(110, "the program did not end within " + std::to_string(timeout.count() / 1000) +
                                          " seconds");
  result.exitCode = ended.value().exitCode;
  return result;
}

#endif

}  // namespace platform
