#pragma once
// Telling a person who is not at the desktop: a mail through the system's
// sendmail interface for a run that went wrong, and the check that a complete
// set has been made lately.
//
// Settings (kestor.ini, section "setup"): "mail" the address the mails go to
// (none: no mail); "sendmail" the program that takes them (default
// /usr/sbin/sendmail, which msmtp or any mail transfer agent provides);
// "stale_days" how many days may pass without a complete set (default 2).

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/Status.h"
#include "kestor/data/Settings.h"
#include "kestor/data/Tables.h"

namespace kestor::report {

constexpr const char* kDefaultSendmail = "/usr/sbin/sendmail";
constexpr int kDefaultStaleDays = 2;

struct MailSettings {
  std::string to;        // "" = no mail
  std::string sendmail;  // the program's path
};

// The mail settings of the data directory `settings` stands for.
MailSettings mailSettings(data::Settings& settings);

// The message as the sendmail interface takes it: headers (To, Subject,
// MIME-Version, Content-Type, Auto-Submitted), a blank line, `body`, lines
// ending in LF. A subject that is not plain ASCII is encoded (RFC 2047);
// line breaks in the address or subject are dropped.
std::string mailMessage(const std::string& to, const std::string& subject, const std::string& body);

// Hands the message to `mail.sendmail` as "-i -- ADDRESS" (no shell: the
// address is one argument), the message on its standard input, and waits up
// to 30 seconds. Errors, worded for the run's line: no address, an address a
// mail system would take for an option or that holds blanks or control
// characters, a program that could not be started, one that failed (its
// exit code and first line of output), one that took too long.
common::Status sendMail(const MailSettings& mail, const std::string& subject, const std::string& body);

// The newest set of the backup log (by date and time): the last complete set,
// since the log records a set once it is complete.
struct LastSet {
  int32_t set = 0;
  int32_t date = 0;  // date and time numbers (common/DateTime.h)
  int32_t time = 0;
  std::string destination;
};
common::Result<std::optional<LastSet>> lastCompleteSet(data::LogTables& log);

// "set 41 of 2026-12-15 23:30 to E:\NIGHTLY\"
std::string describeSet(const LastSet& set);
// "2026-12-15 23:30" for a date and time number.
std::string dateAndMinute(int32_t date, int32_t time);

// "stale_days" of kestor.ini: a whole number from 1 up; the default otherwise.
int staleDays(data::Settings& settings);

struct AgeCheck {
  bool stale = false;
  std::string message;  // one line for a person, naming the last set
};

// Whether `last` is older than `days` days at `now` (no set at all is stale).
AgeCheck checkAge(const std::optional<LastSet>& last, int days, std::time_t now);

// Tells of a stale data directory (`check.stale`): one line in the system's
// log (platform/Journal.h; priority warning, the fields KESTOR_OUTCOME
// "stale", KESTOR_DATA, KESTOR_STALE_DAYS, KESTOR_LAST_SET and
// KESTOR_LAST_SET_TIME when there is one, KESTOR_MAIL when a mail was due), a
// desktop notification (unless $KESTOR_NOTIFY is 0) and a mail when an
// address is set. A mail that cannot be sent is said in the line and on
// standard error; nothing here waits long or fails.
void staleAlert(const std::string& program, const std::string& dataDir, const MailSettings& mail, int days,
                const AgeCheck& check, const std::optional<LastSet>& last);

}  // namespace kestor::report
