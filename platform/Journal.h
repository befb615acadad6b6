#pragma once
// One structured entry in the system's log for a run nobody watched: the
// systemd journal where there is one, syslog where there is not, or a file
// the person who scheduled the run named instead.

#include <string>
#include <vector>

#include "common/Status.h"

namespace platform {

// A field of an entry. `name` follows the journal's rules for field names:
// upper-case letters, digits and '_', not starting with '_' or a digit.
struct LogField {
  std::string name;
  std::string value;
};

// The syslog priorities an entry may have.
enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

struct LogEntry {
  std::string identifier;  // the program ("KESTOR", "kestor-cli"): SYSLOG_IDENTIFIER
  LogPriority priority = LogPriority::Info;
  std::string message;     // MESSAGE: one line for a person
  std::vector<LogField> fields;
};

// Where an entry went.
enum class LogSink { File, Journal, Syslog };

// The entry as one line of text, for syslog and files: the message, then
// " [", the fields as NAME=value separated by blanks, "]". A value is put in
// double quotes (with \" and \\) when it is empty or holds a blank, a quote,
// a backslash or a bracket; control bytes in the message or a value are
// written as \xNN, so the line is always one line.
std::string logLine(const LogEntry& entry);

// Where writeLog may put an entry.
struct LogPlaces {
  // Not empty: the entry is appended to this file as one line (with the time
  // and the identifier in front) and goes nowhere else.
  std::string file;
  // The journal is used only where this socket exists; syslog otherwise.
  std::string journalSocket = "/run/systemd/journal/socket";
};

// The places of this process: `file` from $KESTOR_RUN_LOG.
LogPlaces defaultLogPlaces();

// Writes `entry` to the file of `places` when it names one; else to the
// journal, with its fields as journal fields; else (no journal, or the
// journal refused it) to syslog as logLine(). Returns where it went; an error
// only when the file could not be written.
common::Result<LogSink> writeLog(const LogEntry& entry, const LogPlaces& places = defaultLogPlaces());

}  // namespace platform
