#pragma once
// Real servers on the loopback address for the off-site tests: an SSH server
// (sftp) started from its own configuration, host key, user key and
// authorized_keys in a directory of the test's, and rclone's own WebDAV
// server; an rclone config file naming them (and a crypt remote over the
// sftp one). Nothing is skipped: a program that is missing fails the test
// with the reason (scripts/install-deps.sh installs them).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Runs `argv` to its end; its output (standard output and error) in `out`.
inline int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr) {
  std::string cmd;
  for (const std::string& a : argv) {
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += q + "' ";
  }
  cmd += "2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  std::string text;
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = ::pclose(p);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline bool accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// The processes whose parent is among `pids`, and theirs, read from /proc.
inline std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2) all.push_back({pid, parent});
    }
    ::closedir(d);
  }
  std::set<pid_t> found = {root};
  for (bool more = true; more;) {
    more = false;
    for (const auto& [pid, parent] : all)
      if (found.count(parent) && !found.count(pid)) more = found.insert(pid).second;
  }
  found.erase(root);
  return {found.begin(), found.end()};
}

// A program started in the background, its output in a log file; killed
// (with every process it started) when stopped.
class Daemon {
 public:
  ~Daemon() { stop(); }
  bool start(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int rc = ::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = 0;
    return rc == 0;
  }
  // Kills the program and everything it started, at once.
  void stop() {
    if (pid_ <= 0) return;
    const std::vector<pid_t> children = descendants(pid_);
    ::kill(pid_, SIGKILL);
    for (pid_t c : children) ::kill(c, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

// Waits up to 15 s for `port` to take connections.
inline bool waitForPort(int port) {
  for (int i = 0; i < 300; ++i) {
    if (accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An SSH server on 127.0.0.1 serving sftp (internal-sftp) to this user with
// a key of its own; `dir` holds its keys, configuration and log.
class SftpServer {
 public:
  explicit SftpServer(std::string dir) : dir_(std::move(dir)) {}

  // Makes the keys and configuration (once) and starts the server; false
  // with `why` when it cannot.
  bool start(std::string& why) {
    if (!std::filesystem::exists("/usr/sbin/sshd")) {
      why = "/usr/sbin/sshd is missing: install openssh-server (scripts/install-deps.sh)";
      return false;
    }
    if (port_ == 0) {
      std::filesystem::create_directories(dir_);
      std::string out;
      for (const char* key : {"host_key", "user_key"}) {
        if (runProgram({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/" + key}, &out) != 0) {
          why = "ssh-keygen failed: " + out;
          return false;
        }
      }
      std::filesystem::copy_file(dir_ + "/user_key.pub", dir_ + "/authorized_keys");
      port_ = freePort();
      const passwd* pw = ::getpwuid(::getuid());
      user_ = pw != nullptr ? pw->pw_name : "root";
      std::ofstream(dir_ + "/sshd_config")
          << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_ << "/host_key\nPidFile " << dir_
          << "/sshd.pid\nAuthorizedKeysFile " << dir_ << "/authorized_keys\nStrictModes no\nUsePAM no\n"
          << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
          << "PermitRootLogin prohibit-password\nAllowUsers " << user_ << "\nSubsystem sftp internal-sftp\n"
          << "LogLevel ERROR\n";
      std::ofstream(dir_ + "/known_hosts") << "[127.0.0.1]:" << port_ << " " << readText(dir_ + "/host_key.pub");
      // The privilege-separation directory sshd wants when it runs as root.
      if (::getuid() == 0) std::filesystem::create_directories("/run/sshd");
    }
    if (!daemon_.start({"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"}, dir_ + "/sshd.log")) {
      why = "sshd cannot be started";
      return false;
    }
    if (!waitForPort(port_)) {
      why = "sshd took no connections: " + readText(dir_ + "/sshd.log");
      daemon_.stop();
      return false;
    }
    return true;
  }
  void stop() { daemon_.stop(); }

  // The rclone config section of a remote named `name` for this server.
  std::string rcloneSection(const std::string& name) const {
    return "[" + name + "]\ntype = sftp\nhost = 127.0.0.1\nport = " + std::to_string(port_) + "\nuser = " + user_ +
           "\nkey_file = " + dir_ + "/user_key\nknown_hosts_file = " + dir_ +
           "/known_hosts\nshell_type = unix\nmd5sum_command = none\nsha1sum_command = none\n\n";
  }

 private:
  std::string dir_;
  int port_ = 0;
  std::string user_;
  Daemon daemon_;
};

// rclone's WebDAV server on 127.0.0.1, serving the directory `root`.
class WebDavServer {
 public:
  bool start(const std::string& root, const std::string& log, std::string& why) {
    port_ = freePort();
    if (!daemon_.start({"rclone", "serve", "webdav", root, "--addr", "127.0.0.1:" + std::to_string(port_)}, log)) {
      why = "rclone cannot be started: install rclone (scripts/install-deps.sh)";
      return false;
    }
    if (!waitForPort(port_)) {
      why = "rclone serve webdav took no connections: " + readText(log);
      return false;
    }
    return true;
  }
  std::string rcloneSection(const std::string& name) const {
    return "[" + name + "]\ntype = webdav\nurl = http://127.0.0.1:" + std::to_string(port_) + "\nvendor = other\n\n";
  }

 private:
  int port_ = 0;
  Daemon daemon_;
};

// `password` as rclone's config file keeps it (rclone obscure).
inline std::string obscured(const std::string& password) {
  std::string out;
  if (runProgram({"rclone", "obscure", password}, &out) != 0) {
    ADD_FAILURE() << "rclone obscure failed (is rclone installed? scripts/install-deps.sh): " << out;
    return "";
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace testsupport
