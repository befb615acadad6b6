/*
 * Judges whether the last complete backup set is too old and passes the alert on. The settings and
 * the backup log give the mail address, the days allowed and the last set; checkAge() compares
 * that set's time with now and words the result. staleAlert() then sends it by mail, to the run
 * log and to the desktop, in that order because the log entry carries what became of the mail.
 */
#include "kestor/report/Alerts.h"

#include <chrono>
#include <cstdio>

#include "common/DateTime.h"
#include "common/FixedText.h"
#include "platform/Journal.h"
#include "platform/Notification.h"
#include "platform/Process.h"
#include "platform/System.h"

namespace kestor::report {

namespace {

// A line break inside a header value would end that header and start another, so breaks are
// dropped: "a", a break and "b" become "ab".
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

bool plainAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Three bytes at a time become four characters of six bits; a rest of one or two bytes is filled
// up with '='. "Hi" is 0x48 0x69, so v is 0x486900 and the indexes 18, 6 and 36 give "SGk=". The
// casts keep bytes above 0x7F from being sign-extended over their neighbours.
std::string base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// The first line of a program's output, for a person.
std::string firstLine(const std::string& output) {
  std::string line = output.substr(0, output.find('\n'));
  if (line.size() > 200) line.resize(200);
  return line;
}

}  // namespace

MailSettings mailSettings(data::Settings& settings) {
  MailSettings m;
  m.to = std::string(common::trimmed(settings.get("mail")));
  m.sendmail = std::string(common::trimmed(settings.get("sendmail")));
  if (m.sendmail.empty()) m.sendmail = kDefaultSendmail;
  return m;
}

std::string mailMessage(const std::string& to, const std::string& subject, const std::string& body) {
  const std::string s = oneLine(subject);
  std::string m = "To: " + oneLine(to) + "\n";
  // Subjects beyond printable ASCII go as a base64 encoded word. The test runs after line breaks
  // are dropped, or a break alone would force the encoding.
  m += "Subject: " + (plainAscii(s) ? s : "=?UTF-8?B?" + base64(s) + "?=") + "\n";
  m += "MIME-Version: 1.0\n";
  m += "Content-Type: text/plain; charset=UTF-8\n";
  m += "Content-Transfer-Encoding: 8bit\n";
  m += "Auto-Submitted: auto-generated\n";
  // The empty line ends the headers; without it the body would be read as more of them.
  m += "\n";
  m += body;
  if (!body.empty() && body.back() != '\n') m += "\n";
  return m;
}

common::Status sendMail(const MailSettings& mail, const std::string& subject, const std::string& body) {
  if (mail.to.empty()) return common::Status::error(87, "no address to send the mail to");
  for (unsigned char c : mail.to) {
    if (c <= 0x20 || c == 0x7F)
      return common::Status::error(87, "the address \"" + mail.to + "\" holds a blank or a control character");
  }
  if (mail.to[0] == '-') return common::Status::error(87, "the address \"" + mail.to + "\" starts with '-'");
  // "--" ends the options, so the address is taken as a recipient, and -i keeps a body line of a
  // single dot from ending the message.
  const std::vector<std::string> argv = {mail.sendmail, "-i", "--", mail.to};
  auto ran = platform::runProgram(argv, mailMessage(mail.to, subject, body), std::chrono::seconds(30));
  if (!ran) return common::Status::error(ran.status().code(), mail.sendmail + ": " + ran.status().text());
  if (ran.value().exitCode != 0) {
    std::string why = mail.sendmail + " ended with exit code " + std::to_string(ran.value().exitCode);
    if (const std::string line = firstLine(ran.value().output); !line.empty()) why += ": " + line;
    return common::Status::error(ran.value().exitCode, why);
  }
  return common::Status::ok();
}

common::Result<std::optional<LastSet>> lastCompleteSet(data::LogTables& log) {
  auto count = log.setCount();
  if (!count) return count.status();
  if (count.value() == 0) return std::optional<LastSet>();
  // Asks for one row, the last in date and time order: with 41 sets, the one at position 40. The
  // return above for a count of 0 keeps this from asking for position -1.
  auto rows = log.sets(data::LogTables::SetOrder::ByDateTime, count.value() - 1, 1);
  if (!rows) return rows.status();
  if (rows.value().empty()) return std::optional<LastSet>();
  const data::DMROGMRecord& r = rows.value().front();
  return std::optional<LastSet>(LastSet{r.SETID, r.DATE, r.TIME, std::string(common::rtrim(r.DESTINATION))});
}

std::string dateAndMinute(int32_t date, int32_t time) {
  const common::CalendarDate d = common::calendarDate(date);
  const common::ClockTime t = common::clockTime(time);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, t.hour, t.minute);
  return buf;
}

std::string describeSet(const LastSet& set) {
  std::string s = "set " + std::to_string(set.set) + " of " + dateAndMinute(set.date, set.time);
  if (!set.destination.empty()) s += " to " + set.destination;
  return s;
}

int staleDays(data::Settings& settings) {
  const int32_t days = data::Settings::parseNumber(settings.get("stale_days"));
  return days >= 1 ? days : kDefaultStaleDays;
}

AgeCheck checkAge(const std::optional<LastSet>& last, int days, std::time_t now) {
  AgeCheck c;
  const std::string limit = std::to_string(days) + (days == 1 ? " day" : " days");
  std::time_t made = 0;
  // The order matters: last is read only once it is known to be there. A set whose date and time
  // cannot be turned into a time is handled like no set, which counts as stale.
  if (!last || !common::posixTime(last->date, last->time, made)) {
    c.stale = true;
    c.message = "no complete backup set has been made (the backup log holds none)";
    return c;
  }
  const double age = std::difftime(now, made);
  // A set dated after now has a negative age and shows as 0 days. The count rounds down, so 172799
  // s is 1 day.
  const long wholeDays = age > 0 ? static_cast<long>(age / 86400) : 0;
  const std::string ago = std::to_string(wholeDays) + (wholeDays == 1 ? " day" : " days");
  // Reaching the limit is already stale: with 7 days, an age of 604800 s is stale, while 604799 s
  // is not and shows as 6 days.
  c.stale = age >= static_cast<double>(days) * 86400;
  if (c.stale)
    c.message = "no complete backup set for " + limit + " or more: the last is " + describeSet(*last) + ", " + ago + " ago";
  else
    c.message = "the last complete backup set is " + describeSet(*last) + ", " + ago + " ago";
  return c;
}

// Reports without looking at check.stale, so the caller decides whether an alert is due. A failed
// mail or log write goes to stderr and the next channel is still tried. last may be empty; the log
// entry then lacks the fields about the last set.
void staleAlert(const std::string& program, const std::string& dataDir, const MailSettings& mail, int days,
                const AgeCheck& check, const std::optional<LastSet>& last) {
  std::string mailed;
  std::string message = "backup of " + dataDir + " is stale: " + check.message;
  if (!mail.to.empty()) {
    std::string body = message + "\n\nData directory: " + dataDir + "\nDays allowed without a complete set (stale_days): " +
                       std::to_string(days) + "\n";
    common::Status sent = sendMail(mail, "KESTOR: no recent backup (" + dataDir + ")", body);
    mailed = sent ? "sent to " + mail.to : "not sent: " + sent.text();
    if (!sent) {
      message += "; the mail to " + mail.to + " could not be sent: " + sent.text();
      std::fprintf(stderr, "%s: the mail to %s could not be sent: %s\n", program.c_str(), mail.to.c_str(),
                   sent.text().c_str());
    }
  }
  platform::LogEntry e;
  e.identifier = program;
  e.priority = platform::LogPriority::Warning;
  e.message = message;
  e.fields = {{"KESTOR_OUTCOME", "stale"}, {"KESTOR_DATA", dataDir}, {"KESTOR_STALE_DAYS", std::to_string(days)}};
  if (last) {
    e.fields.push_back({"KESTOR_LAST_SET", std::to_string(last->set)});
    e.fields.push_back({"KESTOR_LAST_SET_TIME", dateAndMinute(last->date, last->time)});
  }
  if (!mailed.empty()) e.fields.push_back({"KESTOR_MAIL", mailed});
  const platform::LogPlaces places = platform::defaultLogPlaces();
  if (auto written = platform::writeLog(e, places); !written) {
    std::fprintf(stderr, "%s: the run log %s could not be written: %s\n", program.c_str(), places.file.c_str(),
                 written.status().text().c_str());
  }
  // Mail and log are done by now, so this variable turns off the desktop notification alone.
  if (platform::environmentVariable("KESTOR_NOTIFY") == "0") return;
  platform::Notification n;
  n.appName = "KESTOR";
  n.icon = "kestor";
  n.desktopEntry = "kestor";
  n.urgency = platform::Urgency::Critical;
  n.summary = "No recent backup";
  n.body = "The data in " + dataDir + ": " + check.message + ".";
  (void)platform::notifyDesktop(n);
}

}  // namespace kestor::report
