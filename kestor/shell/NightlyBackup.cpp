/*
 * Edits the nightly backup's settings in a window and carries them to the settings file and to
 * drop-in files for the user's systemd units. opened() fills the controls, changed() refreshes the
 * next-run line, and OK runs readControls, save and systemctl in that order. Nothing is written
 * until the controls have passed their checks, and a save that fails part way tries to put the
 * earlier unit files back. systemctl comes last, so a failure there leaves the settings saved and
 * shows the commands still to run.
 */
#include "kestor/shell/NightlyBackup.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "common/DateTime.h"
#include "common/FixedText.h"
#include "common/IniFile.h"
#include "kestor/report/Alerts.h"
#include "platform/HostFiles.h"
#include "platform/Process.h"
#include "platform/System.h"

namespace kestor::shell {

namespace {

constexpr std::size_t kPathMax = 60;  // GLO:PATH, which the nightly run's target fills

// Holds for 0 to 99: 7 gives "07", but 100 would give a character past '9'.
std::string two(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

std::string localMinute(std::time_t t) {
  int32_t date = 0, time = 0;
  common::localStamp(t, date, time);
  return report::dateAndMinute(date, time);
}

// systemd merges the files in a unit's ".d" directory into that unit, so the unit's own file is
// left untouched.
std::string dropInPath(const std::string& dir, const char* unit) {
  return dir + "/" + unit + ".d/" + NightlyBackup::kDropInName;
}

}  // namespace

NightlyPlaces defaultNightlyPlaces() {
  NightlyPlaces p;
  std::string config = platform::environmentVariable("XDG_CONFIG_HOME");
  // A relative path counts as unset, as the XDG base directory rules ask.
  if (config.empty() || config[0] != '/') config = platform::environmentVariable("HOME") + "/.config";
  p.unitDirectory = config + "/systemd/user";
  // Kept as separate words because callers append their arguments to this list.
  p.systemctl = {"systemctl", "--user"};
  return p;
}

NightlyBackup::NightlyBackup(data::Context& ctx, NightlyPlaces places)
    : common::Window(kProcedure, kTitle), ctx_(ctx), places_(std::move(places)) {
  if (!places_.clock) places_.clock = [] { return std::time(nullptr); };
  control(kEnabled).text = "&Back up the data every night";
  control(kTimeLabel).text = "&Time of day (HH:MM):";
  control(kDriveLabel).text = "Target &drive:";
  control(kPathLabel).text = "Target d&irectory:";
  control(kKeepLabel).text = "&Sets to keep (0: each set replaces the last):";
  control(kReadBack).text = "&Read each set back after writing it";
  control(kOk).text = "&OK";
  control(kCancel).text = "&Cancel";
  for (const char* entry : {kTime, kDrive, kPath, kKeep, kLastSet, kNextRun, kNote}) control(entry).text = "";
}

// Takes one or two hour digits and exactly two minute digits: "7:05" gives 7 and 5, "7:5" and
// "07:005" give nothing. The shape and the digits are checked before std::stoi, which would throw
// on text that is no number.
std::optional<std::pair<int, int>> NightlyBackup::parseTime(const std::string& text) {
  const std::string t(common::trimmed(text));
  const std::size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 2 || t.size() != colon + 3) return std::nullopt;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (i != colon && !std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
  const int hour = std::stoi(t.substr(0, colon));
  const int minute = std::stoi(t.substr(colon + 1));
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::pair{hour, minute};
}

// Tries the given time today, then on the next two days, and takes the first that lies after
// `now`. For 23:30 asked at 22:00 that is today; asked at 23:30:00 sharp it is tomorrow, as the
// comparison is strict. A day on which the time does not convert is passed over.
std::time_t NightlyBackup::nextRun(int hour, int minute, std::time_t now) {
  int32_t date = 0, time = 0;
  common::localStamp(now, date, time);
  const int32_t at = common::timeNumber({hour, minute, 0, 0});
  std::time_t t = 0;
  for (int32_t day = date; day <= date + 2; ++day)
    if (common::posixTime(day, at, t) && t > now) return t;
  return t;
}

// Quotes the whole assignment so that blanks in the value do not end it. Backslashes and quotes
// are escaped, and a percent sign is doubled because systemd expands % in unit files: the value
// D:\my 5% comes out as D:\\my 5%%.
std::string NightlyBackup::environmentAssignment(const std::string& name, const std::string& value) {
  std::string out = "\"" + name + "=";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

void NightlyBackup::opened() {
  data::Settings& s = ctx_.settings;
  control(kEnabled).value = data::Settings::parseNumber(s.get("nightly")) == 1 ? 1 : 0;
  const std::string time(common::trimmed(s.get("nightly_time")));
  // A missing or malformed time shows the default, which reaches the settings file only through
  // OK.
  control(kTime).text = parseTime(time) ? time : "23:30";
  const std::string target(common::trimmed(s.get("target")));
  if (target.size() >= 2 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':') {
    control(kDrive).text = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(target[0]))));
    control(kPath).text = target.substr(2);
  } else if (!target.empty()) {
    // Without a drive letter the whole target goes into the directory field. The blank drive makes
    // readControls refuse OK until a letter is entered.
    control(kDrive).text = "";
    control(kPath).text = target;
  } else {
    control(kDrive).text = "E";
    control(kPath).text = "\\NIGHTLY\\";
  }
  // Clamped to the range readControls accepts: a stored 5000 shows as 999, a negative number as 0.
  control(kKeep).text = std::to_string(std::clamp(data::Settings::parseNumber(s.get("keep")), 0, 999));
  control(kReadBack).value = data::Settings::parseNumber(s.get("verify")) == 1 ? 1 : 0;
  showLastSet();
  showNextRun();
  control(kNote).text = managerRuns() ? ""
                                      : "No user service manager runs here, so this window cannot turn the "
                                        "nightly backup on or off. OK saves the settings; then, where a user "
                                        "service manager runs, turn it on with:\n" +
                                            commandsText(true);
  setFocus(kEnabled);
}

// These two controls decide the next run, so the line follows what is typed before it is saved.
void NightlyBackup::changed(const std::string& name) {
  if (name == kEnabled || name == kTime) showNextRun();
}

void NightlyBackup::showLastSet() {
  // The log may already be open for another user of the context. It is then read as it stands and
  // left open; closing it here would take it away from that user.
  const bool wasOpen = ctx_.log.isOpen();
  if (!wasOpen && !ctx_.log.openForReading()) {
    control(kLastSet).text = "Last complete set: the backup log cannot be read";
    return;
  }
  auto last = report::lastCompleteSet(ctx_.log);
  if (!wasOpen) ctx_.log.close();
  // There are two levels to test: a failed result means the log could not be read, a good result
  // holding no value means it has no complete set.
  if (!last)
    control(kLastSet).text = "Last complete set: the backup log cannot be read";
  else if (!last.value())
    control(kLastSet).text = "Last complete set: none yet";
  else
    control(kLastSet).text = "Last complete set: " + report::describeSet(*last.value());
}

void NightlyBackup::showNextRun() {
  auto time = parseTime(control(kTime).text);
  // Off is tested first, so a malformed time does not matter while the backup is off.
  if (control(kEnabled).value == 0)
    control(kNextRun).text = "Next run: none (the nightly backup is off)";
  else if (!time)
    control(kNextRun).text = "Next run: -";
  else
    control(kNextRun).text = "Next run: " + localMinute(nextRun(time->first, time->second, places_.clock()));
}

// The lines are for the user to type, so they name plain systemctl whatever command places_ holds.
// With --now the timers are also started or stopped at once, not just at the next login.
std::string NightlyBackup::commandsText(bool on) const {
  const std::string start = "systemctl --user";
  return "  " + start + " daemon-reload\n  " + start + (on ? " enable --now " : " disable --now ") + kBackupTimer +
         " " + kCheckTimer;
}

// Judges by the printed state and not by the exit code, since systemctl returns a failure code for
// states such as "degraded" in which a manager does run. An empty command counts as no manager.
bool NightlyBackup::managerRuns() {
  if (places_.systemctl.empty()) return false;
  std::vector<std::string> argv = places_.systemctl;
  argv.push_back("is-system-running");
  auto ran = platform::runProgram(argv, "", std::chrono::seconds(10));
  if (!ran) return false;
  // Keeps the first line without its line end; with no line end the whole output is taken.
  const std::string state = ran.value().output.substr(0, ran.value().output.find_first_of("\r\n"));
  for (const char* s : {"running", "degraded", "starting", "initializing", "maintenance", "stopping"})
    if (state == s) return true;
  return false;
}

// Checks the controls one after another and stops at the first bad one, putting the reason in the
// note and the focus on that control. Nothing is stored here, so a refusal leaves the settings as
// they were.
std::optional<NightlyBackup::Choice> NightlyBackup::readControls() {
  Choice c;
  const auto wrong = [this](const char* control, const std::string& why) {
    this->control(kNote).text = why;
    setFocus(control);
    return std::nullopt;
  };
  c.on = control(kEnabled).value != 0;
  auto time = parseTime(control(kTime).text);
  if (!time) return wrong(kTime, "The time of day is hours and minutes, 00:00 to 23:59 (22:30).");
  c.hour = time->first;
  c.minute = time->second;
  const std::string drive(common::trimmed(control(kDrive).text));
  // Both "E" and "E:" are accepted; "E:\" is not.
  std::string letter = drive.size() == 2 && drive[1] == ':' ? drive.substr(0, 1) : drive;
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
    return wrong(kDrive, "The target drive is one letter (E).");
  c.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  const std::string root = std::string(1, c.drive) + ":\\";
  if (!ctx_.fs.hostPath(root))
    return wrong(kDrive, std::string("Drive ") + c.drive +
                             ": is not mapped to a directory; map it in KESTOR_DRIVES before KESTOR starts.");
  std::string path(common::trimmed(control(kPath).text));
  // Brings the path to one form, with a backslash at each end: data/night becomes \data\night\,
  // and an empty field becomes a single backslash.
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.empty() || path.front() != '\\') path.insert(path.begin(), '\\');
  if (path.back() != '\\') path += '\\';
  // Measured after the backslashes are added, because they count towards the limit: 59 characters
  // with neither end given make 61 and are refused.
  if (path.size() > kPathMax)
    return wrong(kPath, "The target directory is at most " + std::to_string(kPathMax) + " characters long.");
  // The unsigned type matters: as negative char values, bytes from 0x80 up would pass for control
  // characters.
  for (unsigned char ch : path)
    if (ch < 0x20 || std::string_view(":*?\"<>|").find(static_cast<char>(ch)) != std::string_view::npos)
      return wrong(kPath, "The target directory holds a character a directory name cannot have.");
  c.path = path;
  const std::string keep(common::trimmed(control(kKeep).text));
  // Three digits at most keeps the number within 999 and std::stoi from overflowing.
  if (keep.empty() || keep.size() > 3 || keep.find_first_not_of("0123456789") != std::string::npos)
    return wrong(kKeep, "The sets to keep are a number from 0 to 999.");
  c.keep = std::stoi(keep);
  c.readBack = control(kReadBack).value != 0;
  return c;
}

// Writes the drop-ins first and the settings file last, so that a failure at any step can be
// answered by putting back the drop-ins alone.
common::Status NightlyBackup::save(const Choice& c) {
  auto data = ctx_.fs.hostPath(ctx_.fs.currentDir());
  if (!data) return data.status();
  // A line break in the name would end the Environment line and turn the rest into a line of its
  // own in the unit file.
  for (unsigned char ch : data.value())
    if (ch < 0x20) return common::Status::error(87, "the data directory's name holds a control character");
  const std::string drives = platform::environmentVariable("KESTOR_DRIVES");
  std::string service = "# Written by KESTOR's \"Nightly Backup\" window.\n[Service]\nEnvironment=" +
                        environmentAssignment("KESTOR_DATA", data.value());
  // A service started by the user's service manager does not inherit this program's environment,
  // so the drive mapping has to be written into the unit.
  if (!drives.empty()) service += " " + environmentAssignment("KESTOR_DRIVES", drives);
  service += "\n";
  // The empty OnCalendar= clears the times set before it; without it the chosen time would be
  // added to the unit's own. 7 and 5 give 07:05:00.
  const std::string timer = "# Written by KESTOR's \"Nightly Backup\" window.\n[Timer]\nOnCalendar=\nOnCalendar=*-*-* " +
                            two(c.hour) + ":" + two(c.minute) + ":00\n";
  const std::string& dir = places_.unitDirectory;
  const std::vector<std::pair<std::string, std::string>> files = {
      {dropInPath(dir, kBackupTimer), timer},
      {dropInPath(dir, kBackupService), service},
      {dropInPath(dir, kCheckService), service},
  };
  // What was there before, to put back when a later step fails.
  std::vector<std::optional<std::string>> before;
  for (const auto& f : files) before.push_back(platform::readHostFile(f.first));
  std::size_t written = 0;
  // Goes back over the first `written` files. If the third write fails, `written` is 2, and the
  // first two get their old text again or are removed where there was none.
  const auto undo = [&] {
    for (std::size_t i = 0; i < written; ++i) {
      if (before[i])
        (void)platform::replaceHostFile(files[i].first, *before[i]);
      else
        (void)platform::removeHostFile(files[i].first);
    }
  };
  // The counter lives outside the loop for undo's sake. Once the loop has ended it equals the
  // number of files, so a failure of the settings file undoes them all.
  for (; written < files.size(); ++written) {
    if (common::Status st = platform::replaceHostFile(files[written].first, files[written].second); !st) {
      undo();
      return common::Status::error(st.code(), files[written].first + ": " + st.text());
    }
  }
  auto ini = ctx_.settings.hostPath();
  common::Status st = ini ? common::IniFile(ini.value()).putAll(data::Settings::kSection,
                                                                {{"nightly", c.on ? "1" : "0"},
                                                                 {"nightly_time", two(c.hour) + ":" + two(c.minute)},
                                                                 {"target", std::string(1, c.drive) + ":" + c.path},
                                                                 {"keep", std::to_string(c.keep)},
                                                                 {"verify", c.readBack ? "1" : "0"}})
                          : ini.status();
  if (!st) {
    undo();
    return common::Status::error(st.code(), "kestor.ini: " + st.text());
  }
  return common::Status::ok();
}

void NightlyBackup::accepted(const std::string& name) {
  if (name == kCancel) {
    close();
    return;
  }
  if (name != kOk) return;
  std::optional<Choice> c = readControls();
  if (!c) return;
  if (common::Status st = save(*c); !st) {
    control(kNote).text = "Nothing was changed: " + st.text();
    return;
  }
  showNextRun();
  // Asked again, as the answer may have changed since the window opened.
  if (!managerRuns()) {
    control(kNote).text = std::string("The settings are saved, but no user service manager runs here, so the "
                                      "nightly backup could not be turned ") +
                          (c->on ? "on" : "off") + ". Where a user service manager runs, run:\n" +
                          commandsText(c->on);
    // The settings are already saved, so the button can no longer cancel anything.
    control(kCancel).text = "&Close";
    return;
  }
  // The reload must come first: until then systemd works with the unit definitions it has in
  // memory, without the new drop-ins. The backup and check timers are turned on or off together.
  for (std::vector<std::string> words : {std::vector<std::string>{"daemon-reload"},
                                         std::vector<std::string>{c->on ? "enable" : "disable", "--now", kBackupTimer,
                                                                  kCheckTimer}}) {
    std::vector<std::string> argv = places_.systemctl;
    argv.insert(argv.end(), words.begin(), words.end());
    auto ran = platform::runProgram(argv, "", std::chrono::seconds(30));
    // The first failure ends the sequence, so the timers are not touched after a failed reload.
    if (!ran || ran.value().exitCode != 0) {
      std::string line;
      for (const std::string& w : argv) line += (line.empty() ? "" : " ") + w;
      // The reason is the run's own error if the program did not run, else what it printed, else
      // its exit code.
      const std::string why = !ran ? ran.status().text() : common::trimmed(ran.value().output).empty()
                                                               ? "exit code " + std::to_string(ran.value().exitCode)
                                                               : std::string(common::trimmed(ran.value().output));
      control(kNote).text = "The settings are saved, but \"" + line + "\" failed: " + why + "\nTo finish, run:\n" +
                            commandsText(c->on);
      control(kCancel).text = "&Close";
      return;
    }
  }
  close();
}

}  // namespace kestor::shell
