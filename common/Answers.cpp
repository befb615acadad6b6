#include "common/Answers.h"

#include <algorithm>
#include <ostream>

#include "common/Window.h"

namespace common {

namespace {

namespace x = exitcode;

// Rows of boxes with one button: that button is the default, Esc presses it,
// and an unattended run presses it too (the run then goes its own way: such a
// box only tells what happened).
BoxRule only(BoxId id, const char* caption, int button) {
  return {id, caption, button, OnEscape::Button, button, Unattended::Answer, button, button, 0, ""};
}

BoxRule fail(BoxId id, const char* caption, int def, OnEscape esc, int escButton, int stop, int exitCode,
             const char* reason) {
  return {id, caption, def, esc, escButton, Unattended::Fail, stop, stop, exitCode, reason};
}

const std::vector<BoxRule>& table() {
  static const std::vector<BoxRule> kRows = [] {
    std::vector<BoxRule> r = {
        // KESTOR start-up and frame.
        only(BoxId::SecondCopy, "error: ", OK),
        // No ends the program. A run with nobody there never makes a new
        // configuration table: that would start the set numbers again at 1.
        fail(BoxId::CfgMissing, "Cannot Find CFG.TPS!", Yes, OnEscape::Button, No, No, x::Failed,
             "the configuration table cfg.tps is missing; nothing was created (kestor-cli init makes "
             "the tables of a new data directory)"),
        only(BoxId::CfgMovedAside, "Cannot Find CFG.TPS!", OK),
        only(BoxId::CfgCreateError, "Error creating CFG.TPS!", Cancel),
        only(BoxId::FileAccessError, "File Access Error", OK),
        only(BoxId::DataDirectoryMissing, "Data Directory Not Found!", OK),
        only(BoxId::NoBackupIdNote, "No Backup ID has been set!", Abort),
        // "&Quit" does nothing, and so does closing the box.
        {BoxId::RestoreWarning, "USER WARNING MESSAGE", 1, OnEscape::Button, 1, Unattended::Answer, 1, 1, 0, ""},
        only(BoxId::FormatResult, "", OK),

        // Backup.
        only(BoxId::InvalidPath, "Invalid Path!", OK),
        only(BoxId::ReadDirectoryError, "Error Reading Directory! ", Cancel),
        only(BoxId::BackupRefused, "Backup Refused!", OK),
        fail(BoxId::TargetBusy, "Backup Target In Use!", OK, OnEscape::Button, OK, OK, x::Cancelled,
             "another backup is writing to this target"),
        only(BoxId::FilesLeftOut, "Files Not Backed Up!", OK),
        only(BoxId::DiskAlreadyUsed, "Disk Already Used!", OK),
        only(BoxId::NoBackupIdStop, "No Backup ID has been set!", Abort),
        // Retry asks again with nothing changed unless a person puts a disk in.
        fail(BoxId::DriveNotReady, "Error reading Drive ", Retry, OnEscape::Button, Cancel, Cancel, x::Cancelled,
             "the target drive is not ready (no disk in it)"),
        // No directory stands behind the letter: only a person can map one.
        fail(BoxId::DriveNotMapped, "Drive Not Mapped!", OK, OnEscape::Button, OK, OK, x::Failed,
             "the target drive letter is not mapped to a directory (set KESTOR_DRIVES)"),
        // OK looks at the same disk again: only a person can change it. (These
        // are floppy and LS120 boxes: a disk to insert is a person needed.)
        fail(BoxId::DiskFull, "Disk Full", OK, OnEscape::Button, Cancel, Cancel, x::Cancelled,
             "the target disk has not enough free space"),
        fail(BoxId::DiskFullOrNoDisk, "Disk Full or No Disk Inserted!", OK, OnEscape::Button, Cancel, Cancel,
             x::Cancelled, "the target disk has not enough free space, or there is no disk in the drive"),
        // Creating the directory the run was told to back up into is what it asked for.
        {BoxId::DirectoryNotFound, "Directory Not Found!", Yes, OnEscape::Button, No, Unattended::Answer, Yes, Yes,
         0, ""},
        only(BoxId::CreateDirectoryError, "Error ", Abort),
        only(BoxId::VolumeCreateError, "Error Creating File!", Cancel),
        only(BoxId::VolumeOpenError, "Cannot Open File: ", Cancel),
        only(BoxId::VolumeWriteError, "Error Writing File! ", Cancel),
        only(BoxId::SourceReadError, "Error Reading File! ", Cancel),
        only(BoxId::SourceOpenError, "Error Opening File! ", Cancel),
        only(BoxId::CompressionFailed, "Unable to carry out compression!", Abort),
        only(BoxId::EndRecordError, "", OK),
        only(BoxId::CfgSaveError, "", OK),
        only(BoxId::LogAddError, "Error adding to log file!", Abort),
        only(BoxId::BackupCompleted, "Backup Completed", OK),
        only(BoxId::ReadBackFailed, "Backup Not Readable!", Abort),

        // Codec.
        only(BoxId::CodecOpenError, "Error Opening File! ", Cancel),
        only(BoxId::CodecError, "", OK),

        // Restore.
        only(BoxId::NoDriveSelected, "No Drive selected!", OK),
        only(BoxId::OverridePathMissing, "Override Path not specified!", OK),
        only(BoxId::RestoreOpenError, "Error Opening File!  ", Cancel),
        // OK reads the first record of the same file again: only a person can
        // put another disk in. Esc does not go on with a disk out of order.
        fail(BoxId::DiskOutOfSequence, "Disk out of Sequence!", Cancel, OnEscape::Button, Cancel, Cancel, x::Failed,
             "the first volume found is not disk 1 of its set"),
        only(BoxId::SecurityIdMismatch, "Security IDs Do Not Match!", Abort),
        // Cancel ends the restore; OK goes on over newer data: Esc takes the safe side.
        {BoxId::OlderSet, "Disk Set older than current Data!   WARNING!", Cancel, OnEscape::Button, Cancel,
         Unattended::AnswerIfOlderAllowed, OK, Cancel, x::Cancelled,
         "the set is older than the last backup; restoring it over newer data needs a person, or "
         "kestor-cli restore --older"},
        // Any answer but Yes, No or Abort asks again; Esc is one of those.
        // Unattended (only with --older): the set numbers are left alone.
        {BoxId::BringSetNumbersIntoSync, "Bring Set Numbers into Sync?", Yes, OnEscape::AskAgain, 0,
         Unattended::Answer, No, No, 0, ""},
        only(BoxId::IncorrectVersion, "Incorrect Version!", Cancel),
        only(BoxId::IncompatibleCompression, "Incompatible Compression Format!", Abort),
        only(BoxId::UnsafeFileName, "Unsafe File Name!", OK),
        only(BoxId::RestoreAborting, "Restore Aborting!", OK),
        only(BoxId::RestoreCreateError, "Error Creating File!", Cancel),
        only(BoxId::DamagedSet, "Damaged Backup Set!", OK),
        only(BoxId::RestoreIncomplete, "Restore Incomplete!", OK),
        only(BoxId::RestoreCompleted, "Restore Completed", OK),
        only(BoxId::FloppyReadError, "", OK),
        only(BoxId::OutputWriteError, "", OK),
        only(BoxId::UncompressError, "Error Uncompressing Files!", Abort),
        only(BoxId::CopyError, "Error Copying File! ", Abort),
        only(BoxId::CopyErrorDetail, "An error has occurred copying a file!", Abort),
        only(BoxId::CfgReopenError, "", OK),
        only(BoxId::IncorrectDisk, "", OK),
        // OK goes on with a volume whose set number is not the one expected
        // (right after a disk failure the stored number may be behind); Abort
        // goes back to the window. Esc goes back. Nobody there: OK only for a
        // volume of the same set as volume 1.
        {BoxId::IncorrectSet, "Incorrect Set?", OK, OnEscape::Button, Abort, Unattended::AnswerIfSafe, OK, Abort,
         x::Failed, "a volume of another set lies where the next volume of this set belongs"},
        // No goes back to the window; Esc does not cancel a restore half done.
        {BoxId::CancelRestore, "CAUTION!", No, OnEscape::Button, No, Unattended::Answer, Yes, Yes, 0, ""},
        only(BoxId::NoBackupFound, "", OK),
        only(BoxId::SelectionTableError, "", OK),
        only(BoxId::NothingSelected, "Restore Canceled", OK),
        // Yes restores every file of the set, though files were to be chosen;
        // No (and Esc, and a run with nobody there) cancels the restore.
        {BoxId::NoLogEntry, "No Log File Entry Found!", No, OnEscape::Button, No, Unattended::Answer, No, No, 0, ""},

        // Log.
        only(BoxId::LogReadError, "File Access Error", OK),
        // Yes tries again; nobody there: the set stays in the log.
        {BoxId::RecordDeleteError, "Record Delete Error", Yes, OnEscape::Button, No, Unattended::Answer, No, No, 0,
         ""},

        // kestor-cli.
        fail(BoxId::InsertDisk, "Insert Disk ", Cancel, OnEscape::Button, Cancel, Cancel, x::Cancelled,
             "the set needs another disk and nobody is there to insert it"),

        // qvrepts.
        only(BoxId::ReportNotStarted, "Report Not Started", OK),
        // Closing a question starts nothing.
        {BoxId::ReportQuestion, "Report ", 0, OnEscape::Nothing, 0, Unattended::Answer, 0, 0, 0, ""},
    };
    std::sort(r.begin(), r.end(), [](const BoxRule& a, const BoxRule& b) { return a.id < b.id; });
    return r;
  }();
  return kRows;
}

}  // namespace

const std::vector<BoxRule>& boxRules() { return table(); }

const BoxRule* boxRule(BoxId id) {
  const auto& rows = table();
  auto it = std::lower_bound(rows.begin(), rows.end(), id, [](const BoxRule& r, BoxId v) { return r.id < v; });
  return it != rows.end() && it->id == id ? &*it : nullptr;
}

int defaultOf(const MessageBox& box) {
  if (const BoxRule* r = boxRule(box.id); r && r->defaultButton != 0) return r->defaultButton;
  return defaultAnswer(box);
}

Escape escapeOf(const MessageBox& box) {
  if (const BoxRule* r = boxRule(box.id)) return {r->escape, r->escapeButton};
  if (!box.custom.empty()) {
    if (customCaptions(box.custom).size() == 1) return {OnEscape::Button, 1};
    return {OnEscape::AskAgain, 0};
  }
  const std::vector<Button> buttons = standardButtons(box.buttons);
  if (buttons.size() == 1) return {OnEscape::Button, static_cast<int>(buttons.front())};
  if (box.buttons & Cancel) return {OnEscape::Button, Cancel};
  if (box.buttons & No) return {OnEscape::Button, No};
  return {OnEscape::AskAgain, 0};
}

namespace {

const std::vector<WindowRule>& windowTable() {
  static const std::vector<WindowRule> kRows = {
      // "Please insert disk N": the set goes on to another floppy.
      {kNextDiskWait, nullptr, exitcode::Cancelled,
       "the set does not fit on one disk and nobody is there to insert the next"},
      // "Please insert disk N" of a restore: the next volume may already lie
      // beside the others; Continue is pressed once.
      {kNextVolumeWait, kOkButton, exitcode::Cancelled,
       "the next volume of the set is not there and nobody is there to insert it"},
  };
  return kRows;
}

bool hasButton(const MessageBox& box, int value) {
  if (!box.custom.empty()) return value >= 1 && value <= static_cast<int>(customCaptions(box.custom).size());
  return value != 0 && (box.buttons & static_cast<unsigned>(value)) != 0;
}

// A button of `box` that stops rather than goes on, for a question that came
// back unchanged.
int stopButton(const MessageBox& box) {
  if (box.custom.empty()) {
    for (int b : {static_cast<int>(Cancel), static_cast<int>(Abort), static_cast<int>(No)})
      if (hasButton(box, b)) return b;
  }
  return defaultOf(box);
}

}  // namespace

const std::vector<WindowRule>& windowRules() { return windowTable(); }

const WindowRule* windowRule(const std::string& procedure) {
  for (const WindowRule& r : windowTable())
    if (procedure == r.procedure) return &r;
  return nullptr;
}

UnattendedAnswers::UnattendedAnswers(std::ostream& err, std::string program, UnattendedPolicy policy)
    : err_(err), program_(std::move(program)), policy_(policy) {}

void UnattendedAnswers::stop(int exitCode, const std::string& reason, const std::string& what) {
  std::string line = reason;
  if (!what.empty()) {
    line += " (";
    line += what;
    line += ')';
  }
  if (stopExit_ == 0) {
    stopExit_ = exitCode;
    stopReason_ = reason;
    stopLine_ = line;
  }
  err_ << program_ << ": " << line << "\n";
  err_.flush();
}

int UnattendedAnswers::answer(const MessageBox& box) {
  const BoxRule* r = boxRule(box.id);
  lastBox_ = boxLine(box);
  // The box is named by its caption (its text where it has none).
  std::string what = box.caption;
  while (!what.empty() && what.back() == ' ') what.pop_back();
  if (what.empty()) what = boxLine(box, 80);
  // The same question again, with no other question or window in between
  // and nothing read or written since: answering it the same way would go
  // round for ever.
  const std::string key = std::to_string(static_cast<int>(box.id)) + '\x1f' + box.caption + '\x1f' + box.text;
  repeats_ = key == lastKey_ ? repeats_ + 1 : 0;
  lastKey_ = key;
  if (repeats_ >= 2) {
    stop(exitcode::Failed, "the same question came back again and again; nobody is there to answer it", what);
    return stopButton(box);
  }
  if (r == nullptr) {
    const int d = defaultOf(box);
    if (d == Retry) {
      stop(exitcode::Failed, "a retry needs a person", what);
      return stopButton(box);
    }
    return d;
  }
  switch (r->unattended) {
    case Unattended::Answer: return r->answer;
    case Unattended::Fail: break;
    case Unattended::AnswerIfSafe:
      if (box.goOnIsSafe) return r->answer;
      break;
    case Unattended::AnswerIfOlderAllowed:
      if (policy_.restoreOlder) return r->answer;
      break;
  }
  stop(r->exitCode, r->reason, what);
  return r->stop;
}

bool UnattendedAnswers::hasRule(const Window& window) const { return windowRule(window.procedureName()) != nullptr; }

std::optional<std::string> UnattendedAnswers::press(const Window& window, int pressedBefore) {
  lastKey_.clear();
  const WindowRule* r = windowRule(window.procedureName());
  if (r == nullptr) return std::nullopt;
  if (r->pressOnce != nullptr && pressedBefore == 0) {
    const Control* c = window.findControl(r->pressOnce);
    if (c != nullptr && c->visible && c->enabled) return std::string(r->pressOnce);
  }
  std::string what = window.title();
  for (const auto& [name, c] : window.controls()) {
    // The line that says what the window waits for ("Please insert disk 2").
    if (!isButtonName(name) && c.visible && c.text.rfind("Please insert", 0) == 0) {
      what += ": " + c.text;
      break;
    }
  }
  stop(r->exitCode, r->reason, what);
  return std::nullopt;
}

bool UnattendedAnswers::press(const std::string& procedure, bool canPress, const std::string& what,
                              int pressedBefore) {
  lastKey_.clear();
  const WindowRule* r = windowRule(procedure);
  if (r == nullptr) return false;
  if (r->pressOnce != nullptr && pressedBefore == 0 && canPress) return true;
  stop(r->exitCode, r->reason, what);
  return false;
}

std::string boxLine(const MessageBox& box, std::size_t max) {
  std::string line = box.caption;
  std::string text = lineBreaks(box.text);
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (!line.empty() && !text.empty()) line += ": ";
  line += text;
  // Runs of blanks as one.
  std::string out;
  for (char c : line) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > max) out = out.substr(0, max - 3) + "...";
  return out;
}

std::string nameList(const std::vector<std::string>& names, std::size_t max) {
  std::string out;
  const std::size_t shown = std::min(max, names.size());
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > shown) out += " \xE2\x80\xA6 and " + std::to_string(names.size() - shown) + " more";
  return out;
}

}  // namespace common
