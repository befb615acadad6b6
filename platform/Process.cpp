#include "platform/Process.h"

#include "platform/Errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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
    if (i > start) words.emplace_back(commandLine.substr(start, i - start));
  }
  return words;
}

#ifdef _WIN32

common::Result<int> startProgram(const std::string& commandLine, Wait wait,
                                 const std::function<void()>& whileWaiting) {
  if (splitAtBlanks(commandLine).empty()) return error(err::InvalidParameter);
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
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The child starts with no blocked signals and the default handling of the
  // signals a program expects at their defaults.
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return fromErrno(rc);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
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
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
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

namespace {

// Both ends of a pipe, closed on exec.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  // A connected pair of sockets instead: writing to it never raises SIGPIPE.
  bool openSockets() { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) == 0; }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

}  // namespace

common::Result<ProgramRun> runProgram(const std::vector<std::string>& args, const std::string& input,
                                      std::chrono::milliseconds timeout) {
  reapPending();
  if (args.empty() || args.front().empty()) return error(err::InvalidParameter);
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Pipe in, out;
  // The program's standard input is a socket, so that one which ends without
  // reading all of it gives us EPIPE, not a signal.
  if (!in.openSockets() || !out.open()) return fromErrno(errno);
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return fromErrno(rc);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 2);
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fromErrno(rc);
  }
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fromErrno(rc);
  in.closeEnd(0);
  out.closeEnd(1);
  // Our ends never block: a program that does not read its input cannot hold
  // us up beyond the timeout.
  ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  ::fcntl(out.fd[0], F_SETFL, O_NONBLOCK);
  if (input.empty()) in.closeEnd(1);

  constexpr std::size_t kOutputMax = 64 * 1024;
  ProgramRun result;
  std::size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timedOut = false;
  while (out.fd[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {out.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    const int ready = ::poll(fds, n, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (n == 2 && fds[1].revents != 0) {
      const ssize_t w = ::send(in.fd[1], input.data() + written, input.size() - written, MSG_NOSIGNAL);
      if (w > 0) written += static_cast<std::size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.closeEnd(1);
    }
    if (fds[0].revents != 0) {
      char buf[4096];
      const ssize_t r = ::read(out.fd[0], buf, sizeof buf);
      if (r > 0) {
        const std::size_t room = kOutputMax - std::min(kOutputMax, result.output.size());
        result.output.append(buf, std::min(static_cast<std::size_t>(r), room));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        out.closeEnd(0);
      }
    }
  }
  int status = 0;
  if (timedOut) {
    ::kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return common::Status::error(110, "the program did not end within " +
                                          std::to_string(timeout.count() / 1000) + " seconds");
  }
  // Its output is closed: it has ended, or is about to. Wait no longer than
  // the time that is left.
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return fromErrno(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return common::Status::error(110, "the program did not end within " +
                                            std::to_string(timeout.count() / 1000) + " seconds");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.exitCode = exitCodeOf(status);
  return result;
}

#endif

}  // namespace platform
