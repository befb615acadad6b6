#pragma once
// A real SMTP server on the loopback address (tests/support/smtp_sink.py, on
// Debian's python3-aiosmtpd) and msmtp in front of it as the sendmail
// program: the mail tests send through the same interface a shop's machine
// has, and read back what the server took.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

class SmtpSink {
 public:
  // `dir`: an empty directory of the test's own; the messages, msmtp's
  // configuration and the sendmail wrapper go there.
  explicit SmtpSink(const std::string& dir) : dir_(dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ + "/mail");
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::execl("/usr/bin/python3", "python3", KESTOR_SMTP_SINK, (dir_ + "/mail").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    std::string line;
    char c = 0;
    while (::read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fromChild[0]);
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) return;
    port_ = std::stoi(line);
    std::ofstream(dir_ + "/msmtprc") << "defaults\nauth off\ntls off\n"
                                     << "account default\nhost 127.0.0.1\nport " << port_
                                     << "\nfrom kestor@shop.example\n";
    fs::permissions(dir_ + "/msmtprc", fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(sendmail()) << "#!/bin/sh\nexec /usr/bin/msmtp -C '" << dir_ << "/msmtprc' \"$@\"\n";
    fs::permissions(sendmail(), fs::perms::owner_all);
  }
  ~SmtpSink() {
    if (input_ >= 0) ::close(input_);  // the server ends when its input closes
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  // Whether the server is listening.
  bool ready() const { return port_ > 0; }
  // The sendmail program that sends to this server (kestor.ini's sendmail=).
  std::string sendmail() const { return dir_ + "/sendmail"; }
  // The messages the server took, in order, each whole.
  std::vector<std::string> messages() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/mail"))
      if (e.path().extension() == ".eml") names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& n : names) {
      std::ifstream in(n, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
