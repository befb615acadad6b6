/*
 * Runs a child program while one thread feeds its input and collects both output streams, and
 * makes and removes temporary directories. runChild prepares descriptors, environment and
 * arguments, spawns, moves data with poll until both outputs close, the limit passes or a callback
 * stops it, then reaps the child and turns its wait status into an exit code. A child that exits
 * with a failure code still gives a ChildEnd, not an error. On Windows each function just returns
 * an error.
 */
#include "platform/Child.h"

#include "platform/Errors.h"
#include "platform/SpawnDefaults.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

extern char** environ;
#endif

namespace platform {

#ifdef _WIN32

common::Result<ChildEnd> runChild(const ChildRun&) { return error(50); }
common::Result<std::string> makePrivateTempDir(const std::string&, const std::string&) {
  return error(50);
}
common::Status removeTree(const std::string&) { return error(50); }

#else

namespace {

constexpr std::size_t kErrKept = 64 * 1024;

// Owns one descriptor, so that every early return closes what was opened so far; -1 means none. A
// copy would close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

common::Result<ChildEnd> runChild(const ChildRun& run) {
  if (run.argv.empty() || run.argv.front().empty()) return error(err::InvalidParameter);
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps our own ends out of the child; the copies made on 0, 1 and 2 by dup2 lose
  // the flag and stay open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return fromErrno(errno);
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return fromErrno(errno);
  Fd errRead{errPipe[0]}, errWrite{errPipe[1]};
  // The input goes through a socket, so that a program which ends without
  // reading all of it gives us EPIPE, not a signal.
  Fd inRead, inWrite;
  if (!run.input.empty()) {
    int inPair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPair) != 0) return fromErrno(errno);
    inRead.fd = inPair[0];
    inWrite.fd = inPair[1];
  }

  // The environment: this process's, with the extra variables over it.
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [k, v] : run.environment) env[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers lead into envText's strings, which must not change until the spawn is done.
  for (std::string& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = run.argv;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inRead.fd >= 0) posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  posix_spawnattr_t attr;
  if (int rc = initChildAttributes(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fromErrno(rc);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fromErrno(rc);
  // Our copies of the child's ends must go now: while we held a write end, the reads below would
  // never see end of file.
  outWrite.reset();
  errWrite.reset();
  inRead.reset();
  // Non-blocking, because a large input to a child that is itself stuck writing output would
  // otherwise stall both sides.
  if (inWrite.fd >= 0) ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;

  ChildEnd end;
  const auto deadline = std::chrono::steady_clock::now() + run.limit;
  std::string errPending;  // a line of standard error not yet ended
  char buf[64 * 1024];
  bool killed = false;
  const auto kill = [&] {
    if (!killed) ::kill(pid, SIGKILL);
    killed = true;
  };
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end.timedOut = true;
      kill();
      break;
    }
    // A closed stream is -1 here, which poll skips with revents 0. The wait is cut to a second at
    // most and the deadline checked again each round.
    pollfd fds[3] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}, {inWrite.fd, POLLOUT, 0}};
    const int n = ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      kill();
      break;
    }
    if (fds[2].revents != 0) {
      const ssize_t w = ::send(inWrite.fd, run.input.data() + written, run.input.size() - written, MSG_NOSIGNAL);
      if (w > 0) written += static_cast<std::size_t>(w);
      // A full socket (EAGAIN) is tried again next round; closing after the last byte gives the
      // child its end of input.
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == run.input.size()) inWrite.reset();
    }
    // Tests for any event, since a hang-up may come without POLLIN and only the read returning 0
    // closes our end.
    if (fds[0].revents != 0) {
      const ssize_t got = ::read(outRead.fd, buf, sizeof buf);
      if (got > 0) {
        if (run.out && !run.out(std::string_view(buf, static_cast<std::size_t>(got)))) {
          end.stopped = true;
          kill();
          break;
        }
      } else if (got == 0 || errno != EINTR) {
        outRead.reset();
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t got = ::read(errRead.fd, buf, sizeof buf);
      if (got > 0) {
        std::string_view piece(buf, static_cast<std::size_t>(got));
        end.err.append(piece);
        // Trimmed only beyond 128 KiB, down to the last 64 KiB, so that not every read shifts the
        // text: 100 KiB stays whole, 130 KiB becomes 64.
        if (end.err.size() > 2 * kErrKept) end.err.erase(0, end.err.size() - kErrKept);
        if (run.errLine) {
          errPending.append(piece);
          std::size_t lf;
          // A read can end in mid-line: "ab\ncd" hands over "ab" and keeps "cd" for the next
          // piece.
          while ((lf = errPending.find('\n')) != std::string::npos) {
            run.errLine(std::string_view(errPending).substr(0, lf));
            errPending.erase(0, lf + 1);
          }
        }
      } else if (got == 0 || errno != EINTR) {
        errRead.reset();
      }
    }
  }
  if (run.errLine && !errPending.empty()) run.errLine(errPending);
  if (end.err.size() > kErrKept) end.err.erase(0, end.err.size() - kErrKept);
  // Both pipes are closed (or the child was killed): it ends now, or it is
  // waited for up to the limit.
  int status = 0;
  for (;;) {
    // After SIGKILL a blocking wait is fine; otherwise a child may have closed its outputs and
    // still be running, so it is polled every 20 ms until the deadline.
    const pid_t r = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        end.timedOut = true;
        kill();
        continue;
      }
      ::usleep(20000);
    }
  }
  // A death by signal follows the shell's convention: SIGKILL, 9, gives 137.
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) end.exitCode = 128 + WTERMSIG(status);
  return end;
}

common::Result<std::string> makePrivateTempDir(const std::string& prefix, const std::string& base) {
  std::string dir = base;
  if (dir.empty()) {
    const char* t = ::getenv("TMPDIR");
    dir = t != nullptr && *t != '\0' ? t : "/tmp";
  }
  std::string pattern = dir + "/" + prefix + "XXXXXX";
  // The X's are replaced in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) return fromErrno(errno);  // mkdtemp makes it 0700
  return pattern;
}

common::Status removeTree(const std::string& path) {
  std::error_code ec;
  // A path that does not exist counts as removed, not as an error.
  std::filesystem::remove_all(path, ec);  // removes a link, never what it points to
  if (ec) return fromErrno(ec.value());
  return common::Status::ok();
}

#endif

}  // namespace platform
