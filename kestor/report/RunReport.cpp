/*
 * Turns the facts of a finished run into a log line, a mail and a desktop notification, and
 * delivers them. backupRunSummary condenses the facts into a RunSummary whose reason is one string
 * of joined parts. runLogEntry, runMail and runNotification build their texts from that summary
 * and send nothing. reportUnattendedRun does the sending in a fixed order: the mail first, because
 * its failure has to appear in the log line and the notification that follow.
 */
#include "kestor/report/RunReport.h"

#include <algorithm>
#include <cstdio>

#include "common/Answers.h"
#include "common/ExitCodes.h"
#include "common/FixedText.h"
#include "common/Stop.h"
#include "kestor/backup/BackupEngine.h"
#include "platform/Signals.h"
#include "platform/System.h"

namespace kestor::report {

namespace {

// Zero takes the plural: 0 gives "0 files", 1 gives "1 file".
std::string counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool isRestore(const RunSummary& run) { return run.kind == "restore"; }

// "backup set 12 to E:\NIGHTLY\", "restore set 12 from E:\NIGHTLY\", or
// without the set where none was begun.
std::string whatRan(const RunSummary& run) {
  std::string s = run.kind;
  if (run.set != 0) s += " set " + std::to_string(run.set);
  if (!run.target.empty()) s += (isRestore(run) ? " from " : " to ") + run.target;
  return s;
}

// Skips empty parts, so callers can pass optional texts unchecked without leaving a stray
// separator. runMail splits the reason at the same "; ", so the two must change together.
void addReason(std::string& reason, const std::string& part) {
  if (part.empty()) return;
  if (!reason.empty()) reason += "; ";
  reason += part;
}

}  // namespace

// Every code without a case of its own reads "failed", so a new exit code counts as a failure
// until it is added here.
const char* outcomeOf(int exitCode) {
  switch (exitCode) {
    case common::exitcode::Done: return "done";
    case common::exitcode::Warnings: return "warnings";
    case common::exitcode::Cancelled: return "cancelled";
    default: return "failed";
  }
}

platform::LogEntry runLogEntry(const RunSummary& run) {
  platform::LogEntry e;
  e.identifier = run.program;
  const std::string outcome = outcomeOf(run.exitCode);
  std::string msg = whatRan(run);
  if (run.exitCode == common::exitcode::Done || run.exitCode == common::exitcode::Warnings) {
    e.priority = run.exitCode == common::exitcode::Done ? platform::LogPriority::Info : platform::LogPriority::Warning;
    msg += run.exitCode == common::exitcode::Done ? " done: " : " done with warnings: ";
    msg += counted(run.files, "file", "files") + ", " + counted(run.bytes, "byte", "bytes") + ", " +
           counted(run.volumes, "volume", "volumes");
  } else {
    e.priority = platform::LogPriority::Error;
    msg += " " + outcome + " (exit code " + std::to_string(run.exitCode) + ")";
  }
  if (!run.reason.empty()) msg += ": " + run.reason;
  e.message = msg;
  e.fields = {
      {"KESTOR_SET", std::to_string(run.set)},
      {"KESTOR_FILES", std::to_string(run.files)},
      {"KESTOR_BYTES", std::to_string(run.bytes)},
      {"KESTOR_VOLUMES", std::to_string(run.volumes)},
      {"KESTOR_OUTCOME", outcome},
      {"KESTOR_EXIT_CODE", std::to_string(run.exitCode)},
      {"KESTOR_DATA", run.dataDir},
      {"KESTOR_TARGET", run.target},
  };
  // These two fields are left out when empty; those above are written even when blank or zero.
  if (!run.targetHost.empty()) e.fields.push_back({"KESTOR_TARGET_HOST", run.targetHost});
  if (!run.reason.empty()) e.fields.push_back({"KESTOR_REASON", run.reason});
  return e;
}

std::optional<platform::Notification> runNotification(const RunSummary& run) {
  // Cancelled counts as failed here. Warnings alone give no notification, but a failed off-site
  // copy does, whatever the exit code.
  const bool failed = run.exitCode != common::exitcode::Done && run.exitCode != common::exitcode::Warnings;
  if (!failed && !run.offsiteFailed) return std::nullopt;
  platform::Notification n;
  n.appName = "KESTOR";
  n.icon = "kestor";
  n.desktopEntry = "kestor";
  n.urgency = platform::Urgency::Critical;
  const std::string what = isRestore(run) ? "Restore" : "Backup";
  // The off-site failure is tested first, so it decides the title even beside a failing exit code.
  // A cancelled run is then split by `interrupted`: one stopped from outside was cancelled, one
  // that stopped by itself needed somebody to answer.
  n.summary = run.offsiteFailed ? std::string("Off-site copy failed")
                                : what + (run.exitCode != common::exitcode::Cancelled ? " failed"
                                          : run.interrupted                           ? " cancelled"
                                                                                      : " stopped: a person is needed");
  std::string body = isRestore(run) ? "The restore" : "The unattended backup";
  if (isRestore(run) && !run.target.empty()) body += " from " + run.target;
  // The data directory sits differently in the two sentences: "The unattended backup of DIR to
  // TARGET", but "The restore from TARGET (data directory DIR)".
  if (!run.dataDir.empty()) body += isRestore(run) ? " (data directory " + run.dataDir + ")" : " of " + run.dataDir;
  if (!isRestore(run) && !run.target.empty()) body += " to " + run.target;
  body += run.offsiteFailed ? " completed, but its off-site copy failed (exit code " : " did not complete (exit code ";
  body += std::to_string(run.exitCode) + ")";
  if (!run.reason.empty()) body += ": " + run.reason;
  n.body = body + ".";
  return n;
}

std::optional<RunMail> runMail(const RunSummary& run) {
  // Unlike the notification, a mail also goes out for a run that ended with warnings.
  if (run.exitCode == common::exitcode::Done || run.mailTo.empty()) return std::nullopt;
  RunMail m;
  m.subject = run.offsiteFailed ? std::string("KESTOR: off-site copy failed")
                                : std::string("KESTOR: backup ") + outcomeOf(run.exitCode);
  if (!run.dataDir.empty()) m.subject += " (" + run.dataDir + ")";
  m.body = runLogEntry(run).message + "\n";
  if (!run.reason.empty()) {
    m.body += "\nWhy:\n";
    std::size_t start = 0;
    // Puts each part on its own line. For "a; b" (size 4) the first separator is at 1, so "a" is
    // written and start becomes 3; the next search finds none, the end is capped at 4, "b" is
    // written and start becomes 6, which ends the loop. Without the cap, npos + 2 would wrap round
    // to 1 and the loop would not end.
    while (start <= run.reason.size()) {
      const std::size_t end = std::min(run.reason.find("; ", start), run.reason.size());
      m.body += "  " + run.reason.substr(start, end - start) + "\n";
      start = end + 2;
    }
  }
  m.body += "\nData directory: " + run.dataDir + "\n";
  if (!run.target.empty()) m.body += "Target: " + run.target + (run.targetHost.empty() ? "" : " (" + run.targetHost + ")") + "\n";
  m.body += "Exit code: " + std::to_string(run.exitCode) + "\n";
  return m;
}

RunSummary backupRunSummary(const BackupRunFacts& facts, const std::string& program, int exitCode) {
  RunSummary run;
  run.program = program;
  run.exitCode = exitCode;
  run.dataDir = facts.dataDir;
  run.target = facts.target;
  run.targetHost = facts.targetHost;
  run.set = facts.set;
  run.files = facts.files;
  run.bytes = facts.bytes;
  run.volumes = facts.volumes;
  // Both conditions are needed: a run can end as cancelled with no stop requested, and a stop
  // request may arrive in a run that still ends some other way.
  run.interrupted = exitCode == common::exitcode::Cancelled && common::processStop().requested();
  if (run.interrupted) addReason(run.reason, platform::stopCause(common::processStop()));
  if (exitCode >= common::exitcode::Failed && !run.interrupted) addReason(run.reason, facts.stopReason);
  // An empty reason is the sign that no cause is known, so this must come before the left-out
  // files and notes are added; otherwise they would hide the missing cause.
  if (exitCode >= common::exitcode::Failed && run.reason.empty()) {
    addReason(run.reason, facts.refused ? "refused: names in the data directory differ only in letter case"
                                        : "the backup did not complete");
  }
  if (!facts.leftOut.empty()) addReason(run.reason, "left out: " + common::nameList(facts.leftOut));
  if (!facts.changed.empty()) addReason(run.reason, backup::changedText(facts.changed));
  for (const std::string& note : facts.notes) addReason(run.reason, note);
  addReason(run.reason, facts.offsite);
  run.offsiteFailed = facts.offsiteFailed;
  run.mailTo = facts.mail.to;
  run.sendmail = facts.mail.sendmail;
  return run;
}

void reportUnattendedRun(const RunSummary& given) {
  // A copy, because a mail that fails adds to the reason.
  RunSummary run = given;
  std::string mailed;
  if (auto mail = runMail(run)) {
    common::Status sent = sendMail({run.mailTo, run.sendmail}, mail->subject, mail->body);
    if (sent) {
      mailed = "sent to " + run.mailTo;
    } else {
      mailed = "not sent: " + sent.text();
      // Added after the mail's text was built, so only the log line and the notification carry it.
      addReason(run.reason, "the mail to " + run.mailTo + " could not be sent: " + sent.text());
    }
  }
  platform::LogEntry entry = runLogEntry(run);
  if (!mailed.empty()) entry.fields.push_back({"KESTOR_MAIL", mailed});
  const platform::LogPlaces places = platform::defaultLogPlaces();
  auto written = platform::writeLog(entry, places);
  if (!written) {
    std::fprintf(stderr, "%s: the run log %s could not be written: %s\n", run.program.c_str(), places.file.c_str(),
                 written.status().text().c_str());
  }
  // Only the exact value "0" turns the notification off; the mail and the log line are already out
  // by then.
  if (platform::environmentVariable("KESTOR_NOTIFY") == "0") return;
  if (auto n = runNotification(run)) (void)platform::notifyDesktop(*n);
}

}  // namespace kestor::report
