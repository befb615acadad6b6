#pragma once
// The report of a backup run nobody watched (KESTOR /PATH=..., kestor-cli
// backup): one structured line in the system's log for every run, and a
// desktop notification when it failed or its off-site copy did, for whoever
// is logged in to a desktop. Neither can hold up or fail the run: the log is written at once
// and the notification gives up after a short wait.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestor/report/Alerts.h"
#include "platform/Journal.h"
#include "platform/Notification.h"

namespace kestor::report {

struct RunSummary {
  std::string program;     // "KESTOR", "kestor-cli": who writes the line
  std::string kind = "backup";  // what ran: "backup" or "restore"
  std::string dataDir;     // the data directory (host path)
  std::string target;      // where the set goes (a restore's: where it is read from), as the run was told ("E:\NIGHTLY\")
  std::string targetHost;  // the directory that stands for, where known
  int32_t set = 0;         // the set begun; 0 when none was
  int64_t files = 0;       // the files and bytes that set holds
  int64_t bytes = 0;
  int volumes = 0;         // volumes of the complete set
  int exitCode = 0;        // common/ExitCodes.h
  std::string reason;      // why it failed, what it warns of, what it noted
  bool interrupted = false;  // stopped by a signal (or Cancel) rather than for want of a person
  // The set is complete but its off-site copy failed (kestor.ini's "offsite").
  bool offsiteFailed = false;
  std::string mailTo;      // kestor.ini "mail": where a run that went wrong is told ("" = nobody)
  std::string sendmail;    // kestor.ini "sendmail": the program that takes the mail
};

// "done", "warnings", "failed" or "cancelled" for an exit code.
const char* outcomeOf(int exitCode);

// The run's line: MESSAGE for a person, and the fields KESTOR_SET,
// KESTOR_FILES, KESTOR_BYTES, KESTOR_VOLUMES, KESTOR_OUTCOME,
// KESTOR_EXIT_CODE, KESTOR_DATA, KESTOR_TARGET (KESTOR_TARGET_HOST,
// KESTOR_REASON when known); priority info when done, warning with
// warnings, error otherwise.
platform::LogEntry runLogEntry(const RunSummary& run);

// The notification of a run that failed or had to stop (exit code 2 or
// more): "Backup failed", "Restore cancelled", ...; or whose off-site copy
// failed ("Off-site copy failed"): a copy that is not off-site is a loss
// waiting for a fire, and nobody reads a warning in the log. Nothing for a run
// that was done, with or without other warnings.
std::optional<platform::Notification> runNotification(const RunSummary& run);

// The mail of a run that did not end done (exit code 1 or more) when an
// address is set: its subject ("KESTOR: backup failed", "KESTOR: off-site
// copy failed", ...) and its body (the run's line, then each reason on a line
// of its own); nothing otherwise.
struct RunMail {
  std::string subject;
  std::string body;
};
std::optional<RunMail> runMail(const RunSummary& run);

// What a backup run left to report, gathered by whoever ran it (KESTOR's
// /PATH run from its frame, kestor-cli from the engine's report and its scan).
struct BackupRunFacts {
  std::string dataDir;     // the data directory (host path; "" unknown)
  std::string target;      // where the set went, as the run was told ("E:\NIGHTLY\"; "" none)
  std::string targetHost;  // the directory that stands for, where known
  int32_t set = 0;         // the number the run's volumes carry (0: the run took none)
  int64_t files = 0;       // the files and bytes of the scan the complete set holds
  int64_t bytes = 0;
  int volumes = 0;         // the volumes of the complete set (0 otherwise)
  // Why a run with nobody at the screen had to stop (the answer table's
  // reason, or the last box it went past); "" when it did not.
  std::string stopReason;
  bool refused = false;    // refused before anything was written (names differing only in case)
  std::vector<std::string> leftOut;  // "NAME (reason)": left out, empty tables among them
  std::vector<std::string> changed;  // stored while they changed
  std::vector<std::string> notes;    // what the run noted without changing its outcome
  std::string offsite;     // what the off-site copy did, in one line ("" none asked for)
  bool offsiteFailed = false;
  MailSettings mail;       // kestor.ini's "mail" and "sendmail"
};

// The summary of a backup run of `facts`, which ended with `exitCode`: its
// set, files, bytes and volumes, the target, and as the reason: for a run
// that did not complete, why it had to stop (`facts.stopReason`, else that it
// was refused or did not complete); the files it left out; those stored
// while they changed; its notes; what its off-site copy did
// (`offsiteFailed` when it failed). A run stopped by a signal says so
// ("stopped by SIGTERM") and is `interrupted`.
RunSummary backupRunSummary(const BackupRunFacts& facts, const std::string& program, int exitCode);

// Writes the run's line to the system's log (platform/Journal.h: the journal,
// syslog, or the file $KESTOR_RUN_LOG names) and, for a failed run, shows the
// notification on the desktop of whoever is logged in, unless $KESTOR_NOTIFY
// is 0. A run log file that cannot be written is said on standard error.
// Before the line is written, the run's mail (runMail) is handed to the
// sendmail program; one that cannot be sent is named in the line's reason
// and its field KESTOR_MAIL ("sent to ADDRESS" or "not sent: why"), and
// changes nothing else of the run.
void reportUnattendedRun(const RunSummary& run);

}  // namespace kestor::report
