// Operating-system services other than files, on POSIX hosts. Where the host
// has no such service (format dialog, window-drag setting, critical-error
// dialogs) the calls answer as the contract says for "nothing there".

#include "platform/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

bool isExecutable(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (isExecutable(candidate)) return candidate;
  }
  return {};
}

bool isFile(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

std::string programDirectory() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  size_t slash = buf.rfind('/');
  return slash == std::string::npos ? std::string() : buf.substr(0, slash);
}

std::string currentDirectory() {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// Creates `dir` and any missing parents, new levels with mode 0700.
void makeDirs(const std::string& dir) {
  std::string partial;
  size_t i = 0;
  while (i <= dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    partial = dir.substr(0, j);
    if (!partial.empty()) ::mkdir(partial.c_str(), 0700);
    i = j + 1;
  }
}

}  // namespace

void beep() {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, "\a", 1);
  (void)ignored;
  ::close(fd);
}

void playSound(const std::string& hostPath) {
  if (hostPath.empty()) return;
  std::string file = hostPath;
  if (file.front() != '/' && !isFile(file)) {
    std::string beside = programDirectory();
    if (!beside.empty()) file = beside + "/" + hostPath;
  }
  if (!isFile(file)) return;
  std::string player = findOnPath("paplay");
  if (player.empty()) player = findOnPath("aplay");
  if (player.empty()) return;

  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are made. The first child forks the player and
  // exits at once, so the player is never our child and needs no reaping.
  std::vector<char*> argv;
  std::string arg0 = player;
  std::string quiet = "-q";
  argv.push_back(arg0.data());
  if (player.size() >= 5 && player.compare(player.size() - 5, 5, "aplay") == 0) argv.push_back(quiet.data());
  argv.push_back(file.data());
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      // No descriptor of ours (an open table, a held file) goes to the player.
#ifdef SYS_close_range
      ::syscall(SYS_close_range, 3U, ~0U, 0U);
#else
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
#endif
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<bool> dragFullWindows() { return std::nullopt; }

bool setDragFullWindows(bool) { return false; }

int formatDrive(int) { return FORMAT_NOFORMAT; }

CriticalErrorsOff::CriticalErrorsOff() = default;
CriticalErrorsOff::~CriticalErrorsOff() = default;

std::string windowsDirectory() {
  std::string dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    dir = xdg;
  } else if (home != nullptr && home[0] != '\0') {
    dir = std::string(home) + "/.config";
  } else {
    return currentDirectory();
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat sb;
  if (::stat(dir.c_str(), &sb) != 0) makeDirs(dir);
  return dir;
}

}  // namespace platform
