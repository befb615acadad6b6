#include "kestor/backup/BackForm.h"

#include "common/FixedText.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/backup/Target.h"
#include "kestor/data/Drive.h"
#include "kestor/data/SetUp.h"
#include "platform/Errors.h"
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
    case 1: return BackForm::kDriveA;
    case 2: return BackForm::kDriveB;
    default: return BackForm::kDriveOther;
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
  MessageBox b =
      MessageBox::of(common::BoxId::InvalidPath, text, "Invalid Path!", Icon::Exclamation, common::OK, common::OK);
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
  control(kDrive).text = "Drive to backup to:";
  control(kDriveA).text = "Drive A";
  control(kDriveB).text = "Drive B";
  control(kDriveOther).text = "Other Drive";
  control(kDiskSize).text = "Disk Size";
  control(kDiskSizeHd).text = "1.4MB (HD)";
  control(kDiskSizeLs120).text = "120MB (LS120)";
  control(kOtherDrive).text = "";
  control(kNetworkNote).text = "Network drives should be \"mapped\" to this drive letter";
  control(kPickPath).text = "";
  control(kPathLabel).text = "Path (optional):";
  control(kPath).text = "";
  control(kPathExample).text = "(for example: \\BACKUP\\)";
  control(kCompress).text = "Compress Data Files";
  control(kStart).text = "&Start";
  control(kCancel).text = "&Cancel";
}

void BackForm::opened() {
  data::Globals& glo = ctx_.glo;
  // The drive choice as CFG stores it; another drive defaults to C, and a
  // floppy drive the machine does not have to the first mapped drive.
  const std::string drive = data::offeredDrive(ctx_.fs, ctx_.CFG.DRIVE);
  drive_ = data::Drive::ofChoice(drive).option();
  otherDrive_ = drive_ == 3 ? drive : std::string("C");
  // Every backup offers compression and scans the current directory.
  glo.USECOMPRESS = 1;
  glo.DATADIR = common::cut(ctx_.fs.shortPath(ctx_.fs.currentDir()), data::glolen::DATADIR);
  // The disk size chosen last time.
  glo.DMRFLOPPYSIZE = data::Settings::parseNumber(ctx_.settings.get("floppy", "1"));
  // B: is offered only where it is a removable drive.
  control(kDriveB).enabled = ctx_.fs.driveType('B') == platform::DriveType::Removable;
  open_ = true;
  show();
  setFocus(control(radioOf(drive_)).enabled ? radioOf(drive_) : radioOf(1));
}

void BackForm::take() {
  data::Globals& glo = ctx_.glo;
  drive_ = control(kDrive).value;
  otherDrive_ = common::cut(control(kOtherDrive).text, data::len::CFG_DRIVE);
  glo.PATH = common::cut(control(kPath).text, data::glolen::PATH);
  glo.DMRFLOPPYSIZE = control(kDiskSize).value;
  glo.USECOMPRESS = control(kCompress).value != 0 ? 1 : 0;
}

void BackForm::show() {
  const data::Globals& glo = ctx_.glo;
  control(kDrive).value = drive_;
  control(kOtherDrive).text = otherDrive_;
  control(kPath).text = glo.PATH;
  control(kDiskSize).value = glo.DMRFLOPPYSIZE;
  control(kCompress).value = glo.USECOMPRESS;
  // The disk size belongs to A: and B:; the letter and the network note to
  // another drive.
  const bool floppy = drive_ == 1 || drive_ == 2;
  control(kOtherDrive).visible = !floppy;
  control(kNetworkNote).visible = !floppy;
  control(kDiskSize).visible = floppy;
  control(kDiskSizeHd).visible = floppy;
  control(kDiskSizeLs120).visible = floppy;
}

void BackForm::selected(const std::string& name) {
  if (!open_ || running_ || isClosed()) return;
  take();
  show();
  if (name == kPickPath) {
    pickPath();
  } else if (name == kStart) {
    start();
  }
  if (!isClosed()) show();
}

void BackForm::accepted(const std::string& name) {
  if (!open_ || running_ || isClosed()) return;
  take();
  show();
  if (name == kPickPath) {
    pickPath();
  } else if (name == kStart) {
    // A press that did not bring the focus (a click, the access key Alt+S).
    start();
  } else if (name == kCancel) {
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
  // The drive belongs to the radios, and the path must fit its field.
  if (glo.PATH.find(':') != std::string::npos) {
    invalidPath(ctx_.desktop, invalidPathText());
    setFocus(kPath);
    return;
  }
  if (fullPath(glo.PATH).size() > data::glolen::PATH) {
    invalidPath(ctx_.desktop, kTooLongText);
    setFocus(kPath);
    return;
  }
  // A letter with no directory behind it is said before anything is scanned.
  const char letter = drive_ == 1 ? 'A' : drive_ == 2 ? 'B' : common::isBlank(otherDrive_) ? 'C' : otherDrive_[0];
  if (ctx_.fs.driveType(letter) == platform::DriveType::NotReady) {
    MessageBox b = MessageBox::of(common::BoxId::DriveNotMapped, platform::unmappedDriveText(letter),
                                  "Drive Not Mapped!", Icon::Exclamation, common::OK);
    ctx_.desktop.message(b);
    setFocus(drive_ == 3 ? kOtherDrive : kDrive);
    return;
  }
  // The drive choice is kept for next time; a failed write is not reported
  // and the backup still starts.
  ctx_.CFG.DRIVE = drive_ == 3 ? otherDrive_ : data::Drive::ofOption(drive_, otherDrive_).choice();
  ctx_.cfg.update(ctx_.CFG);
  // The path as the engine expects it, kept in the settings for the restore.
  glo.PATH = normalisedPath(glo.PATH);
  ctx_.settings.put("path", std::string(common::rtrim(glo.PATH)));
  show();
  running_ = true;
  ReadFileInfo::run(ctx_);
  running_ = false;
  finish();
}

void BackForm::finish() {
  ctx_.settings.put("floppy", std::to_string(ctx_.glo.DMRFLOPPYSIZE));
  close();
}

}  // namespace kestor::backup
