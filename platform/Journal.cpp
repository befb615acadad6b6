// The system's log on POSIX hosts: libsystemd's journal protocol, syslog(3)
// as the fallback, or an appended file.

#include "platform/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/Errors.h"

namespace platform {

namespace {

// Control bytes become \x and two hex digits, so a line feed turns into \x0a and the text stays on
// one line. Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact; without the unsigned cast
// they could be negative and count as below 0x20.
void appendEscaped(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
}

// An empty value is quoted so that it shows as name="", and brackets are quoted because they
// enclose the field list.
bool needsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || ch == '"' || ch == '\\' || ch == '[' || ch == ']') return true;
  }
  return false;
}

bool exists(const std::string& path) {
  struct stat sb;
  return !path.empty() && ::stat(path.c_str(), &sb) == 0;
}

// The local time as 2024-03-01T23:30:05+0100.
std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
  return std::string(buf, n);
}

common::Status appendLine(const std::string& file, const std::string& line) {
  // O_APPEND puts each write at the current end of the file, even when another process has just
  // added a line.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return fromErrno(errno);
  // One write, so that lines of runs ending at the same moment stay whole.
  const char* p = line.data();
  std::size_t left = line.size();
  common::Status st;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      st = fromErrno(errno);
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // An earlier write error is kept over one from close.
  if (::close(fd) != 0 && st.isOk() && errno != EINTR) st = fromErrno(errno);
  return st;
}

bool sendToJournal(const LogEntry& entry) {
  std::vector<std::string> items;
  items.reserve(entry.fields.size() + 3);
  items.push_back("MESSAGE=" + entry.message);
  items.push_back("PRIORITY=" + std::to_string(static_cast<int>(entry.priority)));
  items.push_back("SYSLOG_IDENTIFIER=" + entry.identifier);
  for (const LogField& f : entry.fields) items.push_back(f.name + "=" + f.value);
  std::vector<iovec> iov;
  iov.reserve(items.size());
  // Each iovec points into a string held by items, so this loop starts only once items is
  // complete: growing it later could move the strings. Lengths travel with the pointers, so values
  // go out unescaped.
  for (std::string& item : items) iov.push_back(iovec{item.data(), item.size()});
  return sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0;
}

// The fields are folded into the text by logLine. The fixed "%s" keeps percent signs in the
// message from being read as format directives.
void sendToSyslog(const LogEntry& entry) {
  const std::string line = logLine(entry);
  ::openlog(entry.identifier.c_str(), LOG_PID, LOG_USER);
  ::syslog(static_cast<int>(entry.priority), "%s", line.c_str());
  ::closelog();
}

}  // namespace

std::string logLine(const LogEntry& entry) {
  std::string out;
  appendEscaped(out, entry.message);
  if (entry.fields.empty()) return out;
  out += " [";
  bool first = true;
  for (const LogField& f : entry.fields) {
    if (!first) out += ' ';
    first = false;
    out += f.name;
    out += '=';
    if (!needsQuotes(f.value)) {
      out += f.value;
      continue;
    }
    out += '"';
    std::string escaped;
    for (char ch : f.value) {
      // Quotes and backslashes are escaped before control bytes; the other order would double the
      // backslash that starts each \x sequence.
      if (ch == '"' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    appendEscaped(out, escaped);
    out += '"';
  }
  out += ']';
  return out;
}

LogPlaces defaultLogPlaces() {
  LogPlaces places;
  if (const char* file = std::getenv("KESTOR_RUN_LOG"); file != nullptr) places.file = file;
  return places;
}

common::Result<LogSink> writeLog(const LogEntry& entry, const LogPlaces& places) {
  if (!places.file.empty()) {
    std::string line = timeStamp() + " " + entry.identifier + "[" + std::to_string(::getpid()) + "]: ";
    line += logLine(entry);
    line += '\n';
    // A chosen file is the only place tried: its failure goes back to the caller, not on to the
    // journal or syslog.
    common::Status st = appendLine(places.file, line);
    if (!st.isOk()) return st;
    return LogSink::File;
  }
  if (exists(places.journalSocket) && sendToJournal(entry)) return LogSink::Journal;
  // Reached when the socket is absent or the journal call failed. syslog(3) returns nothing, so
  // Syslog is the answer whether or not the entry arrived.
  sendToSyslog(entry);
  return LogSink::Syslog;
}

}  // namespace platform
