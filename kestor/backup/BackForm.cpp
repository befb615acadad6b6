#include "kestor/backup/BackForm.h"

#include "common/FixedText.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/backup/Target.h"
#include "platform/Paths.h"

namespace kestor::backup {

using common::Icon;
using common::MessageBox;

namespace {

constexpr const char* kTooLongText =
    "The optional path may hold at most 60 characters, backslashes included. Please choose a "
    "shorter path.";

// The radio of each drive choice.
const char* radioOf(int drive) {
  switch (drive) {
    case 1: return "OPTION1:RADIO1";
    case 2: return "CFG:DRIVE:RADIO2";
    default: return "L:DRIVE:RADIO3";
  }
}

// `path` with a backslash at its end and one in front, uncut; blank stays blank.
std::string fullPath(const std::string& path) {
  std::string p(common::rtrim(path));
  if (common::isBlank(p)) return std::string();
  if (p.back() != '\\') p += '\\';
  if (p.front() != '\\') p.insert(p.begin(), '\\');
  return p;
}

void invalidPath(common::Desktop& desktop, const char* text) {
  MessageBox b;
  b.id = common::BoxId::InvalidPath;
  b.caption = "Invalid Path!";
  b.text = text;
  b.icon = Icon::Exclamation;
  b.buttons = common::OK;
  b.defaultButton = common::OK;
  desktop.message(b);
}

}  // namespace

const char* BackForm::tooLongText() { return kTooLongText; }

const char* BackForm::invalidPathText() {
  return "The optional path should not contain a drive letter. Please enter the drive letter "
         "using the radio buttons above the optional path.||A typical Optional Path would "
         "be:||\\BACKUP|";
}

std::string BackForm::normalisedPath(const std::string& path) {
  return common::cut(fullPath(path), data::glolen::PATH);
}

void BackForm::run(data::Context& ctx) {
  BackForm window(ctx);
  ctx.desktop.runModal(window);
}

BackForm::BackForm(data::Context& ctx) : common::Window(kProcedure, kTitle), ctx_(ctx) {
  control("L:DRIVE").text = "Drive to backup to:";
  control("OPTION1:RADIO1").text = "Drive A";
  control("CFG:DRIVE:RADIO2").text = "Drive B";
  control("L:DRIVE:RADIO3").text = "Other Drive";
  control("GLO:DMRFLOPPYSIZE").text = "Disk Size";
  control("L:DRIVE:RADIO4").text = "1.4MB (HD)";
  control("L:DRIVE:RADIO5").text = "120MB (LS120)";
  control("OTHERDRIVE").text = "";
  control("STRING3").text = "Network drives should be \"mapped\" to this drive letter";
  control("PICKPATH").text = "";
  control("STRING1").text = "Path (optional):";
  control("GLO:PATH").text = "";
  control("STRING2").text = "(for example: \\BACKUP\\)";
  control("USECOMPRESS").text = "Compress Data Files";
  control("STARTBUTTON").text = "&Start";
  control("CANCELBUTTON").text = "&Cancel";
}

void BackForm::opened() {
  data::Globals& glo = ctx_.glo;
  // 1.
  const std::string drive(common::rtrim(ctx_.CFG.DRIVE));
  drive_ = drive == "1" ? 1 : drive == "2" ? 2 : 3;
  otherDrive_ = drive_ == 3 ? drive : std::string();
  if (common::isBlank(otherDrive_)) otherDrive_ = "C";
  // 2.
  glo.USECOMPRESS = 1;
  glo.DATADIR = common::cut(ctx_.fs.shortPath(ctx_.fs.currentDir()), data::glolen::DATADIR);
  // 3.
  glo.DMRFLOPPYSIZE = data::Settings::parseNumber(ctx_.settings.get("floppy", "1"));
  // 4.
  control("CFG:DRIVE:RADIO2").enabled = ctx_.fs.driveType('B') == platform::DriveType::Removable;
  // 5.
  open_ = true;
  show();
  setFocus(control(radioOf(drive_)).enabled ? radioOf(drive_) : radioOf(1));
}

void BackForm::take() {
  data::Globals& glo = ctx_.glo;
  drive_ = control("L:DRIVE").value;
  otherDrive_ = common::cut(control("OTHERDRIVE").text, data::len::CFG_DRIVE);
  glo.PATH = common::cut(control("GLO:PATH").text, data::glolen::PATH);
  glo.DMRFLOPPYSIZE = control("GLO:DMRFLOPPYSIZE").value;
  glo.USECOMPRESS = control("USECOMPRESS").value != 0 ? 1 : 0;
}

void BackForm::show() {
  const data::Globals& glo = ctx_.glo;
  control("L:DRIVE").value = drive_;
  control("OTHERDRIVE").text = otherDrive_;
  control("GLO:PATH").text = glo.PATH;
  control("GLO:DMRFLOPPYSIZE").value = glo.DMRFLOPPYSIZE;
  control("USECOMPRESS").value = glo.USECOMPRESS;
  // The disk size belongs to A: and B:; the letter and the network note to
  // another drive.
  const bool floppy = drive_ == 1 || drive_ == 2;
  control("OTHERDRIVE").visible = !floppy;
  control("STRING3").visible = !floppy;
  control("GLO:DMRFLOPPYSIZE").visible = floppy;
  control("L:DRIVE:RADIO4").visible = floppy;
  control("L:DRIVE:RADIO5").visible = floppy;
}

void BackForm::selected(const std::string& name) {
  if (!open_ || running_ || isClosed()) return;
  take();
  show();
  if (name == "PICKPATH") {
    pickPath();
  } else if (name == "STARTBUTTON") {
    start();
  }
  if (!isClosed()) show();
}

void BackForm::accepted(const std::string& name) {
  if (!open_ || running_ || isClosed()) return;
  take();
  show();
  if (name == "PICKPATH") {
    pickPath();
  } else if (name == "STARTBUTTON") {
    // A press that did not bring the focus (a click, the access key Alt+S).
    start();
  } else if (name == "CANCELBUTTON") {
    finish();
    return;
  }
  if (!isClosed()) show();
}

void BackForm::changed(const std::string&) {
  if (!open_ || running_ || isClosed()) return;
  take();
  show();
}

void BackForm::closeRequested() {
  if (running_ || isClosed()) return;
  if (open_) take();
  finish();
}

void BackForm::pickPath() {
  auto chosen = ctx_.desktop.pickFolder(kPickTitle, "");
  if (!chosen) return;
  std::string folder = *chosen;
  const std::string drive = platform::splitPath(folder).drive;
  const std::size_t colon = folder.find(':');
  if (colon != std::string::npos) folder.erase(0, colon + 1);
  // A folder whose path does not fit is refused rather than cut to the name
  // of another directory.
  if (fullPath(folder).size() > data::glolen::PATH) {
    invalidPath(ctx_.desktop, kTooLongText);
    return;
  }
  if (!drive.empty()) otherDrive_ = drive.substr(0, 1);
  ctx_.glo.PATH = folder;
}

void BackForm::start() {
  data::Globals& glo = ctx_.glo;
  // 1.
  if (glo.PATH.find(':') != std::string::npos) {
    invalidPath(ctx_.desktop, invalidPathText());
    setFocus("GLO:PATH");
    return;
  }
  if (fullPath(glo.PATH).size() > data::glolen::PATH) {
    invalidPath(ctx_.desktop, kTooLongText);
    setFocus("GLO:PATH");
    return;
  }
  // 2. A failed write is not reported; the backup still starts.
  ctx_.CFG.DRIVE = drive_ == 1 ? "1" : drive_ == 2 ? "2" : otherDrive_;
  ctx_.cfg.update(ctx_.CFG);
  // 3, 4.
  glo.PATH = normalisedPath(glo.PATH);
  ctx_.settings.put("path", std::string(common::rtrim(glo.PATH)));
  show();
  // 5.
  running_ = true;
  ReadFileInfo::run(ctx_);
  running_ = false;
  // 6.
  finish();
}

void BackForm::finish() {
  ctx_.settings.put("floppy", std::to_string(ctx_.glo.DMRFLOPPYSIZE));
  close();
}

}  // namespace kestor::backup
