// Operating-system services other than files, on POSIX hosts. Where the host
// has no such service (format dialog, window-drag setting, critical-error
// dialogs) the calls answer as the contract says for "nothing there".

#include "platform/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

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
  const bool alsa = player.empty();
  if (alsa) player = findOnPath("aplay");
  if (player.empty()) return;

  std::vector<char*> argv;
  std::string arg0 = player;
  std::string quiet = "-q";
  argv.push_back(arg0.data());
  if (alsa) argv.push_back(quiet.data());
  argv.push_back(file.data());
  argv.push_back(nullptr);

  // posix_spawn is safe in a process with other threads (unlike a bare fork);
  // the player gets /dev/null for its standard streams and none of our other
  // descriptors (an open table, a held file).
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
#ifdef POSIX_SPAWN_SETSID
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
#endif
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return;
  // The player is reaped by a thread of its own, so nothing waits for it and
  // no handler for SIGCHLD is needed.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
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

std::string environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : std::string();
}

}  // namespace platform
