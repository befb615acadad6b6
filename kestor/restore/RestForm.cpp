#include "kestor/restore/RestForm.h"

#include "kestor/restore/Source.h"

#include "common/FixedText.h"
#include "kestor/data/Drive.h"
#include "kestor/data/SetUp.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestProc.h"
#include "platform/Errors.h"

namespace kestor::restore {

using common::MessageBox;

namespace {

constexpr const char* kCrLf = "\r\n";

bool endsWithBackslash(const std::string& s) { return !s.empty() && s.back() == '\\'; }

}  // namespace

RestForm::RestForm(data::Context& ctx) : RestForm(ctx, Steps{}) {}

RestForm::RestForm(data::Context& ctx, Steps steps)
    : Window(kProcedure, "Restoring Data"), ctx_(ctx), steps_(std::move(steps)) {
  if (!steps_.pick) steps_.pick = [&ctx] { return pickRestoreFiles(ctx); };
  if (!steps_.restore) steps_.restore = [&ctx] { restProc(ctx); };
  if (!steps_.diskInfo) steps_.diskInfo = [&ctx] { diskInfo(ctx); };

  // The drive choice as CFG stores it; another drive defaults to C, and a
  // floppy drive the machine does not have to the first mapped drive.
  const std::string drive = data::offeredDrive(ctx_.fs, ctx_.CFG.DRIVE);
  drive_ = data::Drive::ofChoice(drive).option();
  if (drive_ == 3) otherDrive_ = drive;
  if (common::isBlank(otherDrive_)) otherDrive_ = "C";
  // The source path the last backup went to.
  ctx_.glo.PATH = common::cut(ctx_.settings.get("path"), data::glolen::PATH);
  // CFG is normally held open by the frame already; a failure is ignored.
  if (!ctx_.cfg.isOpen()) {
    openedCfg_ = static_cast<bool>(ctx_.cfg.open());
    if (openedCfg_) {
      auto row = ctx_.cfg.first();
      if (row) ctx_.CFG = row.value();
    }
  }
  // The set number CFG holds is the next one: the last backup is one less.
  control(kLastSet).text = std::to_string(static_cast<int64_t>(ctx_.CFG.SPARE11) - 1);
  // B: is offered only where it is a removable drive.
  control(kDriveB).enabled = ctx_.fs.driveType('B') == platform::DriveType::Removable;
  // Every restore starts with the original location and no selection.
  ctx_.glo.OVERRIDEOPTION = data::OverrideOption::Original;
  ctx_.glo.OVERRIDEPATH.clear();
  ctx_.glo.SELECTIVERESTORE = 0;
  control(kPickSourcePath).text = "";
  control(kFromTab).text = "Restore FROM";
  control(kToTab).text = "Restore TO";
  control(kDrive).text = "Drive To Use";
  control(kDriveA).text = "Drive A";
  control(kDriveB).text = "Drive B";
  control(kDriveOther).text = "Other Drive";
  control(kNetworkNote).text = "Network drives should be \"mapped\" to this drive letter";
  control(kSourcePathExample).text = "(For example: \\BACKUP\\ )";
  control(kSelective).text = "Select which files to restore";
  control(kSourcePathLabel).text = "Path to restore FROM:";
  control(kDiskNote).text =
      "Place disk 1 in the drive - all subsequent disks must be from the same \"set\". A warning "
      "will be given if one of them is found to be from the wrong set. The restore process must "
      "not be interrupted!";
  control(kLastSetLabel).text = "Last Backup Set:";
  control(kDestination).text = "Where do you want to restore the data to?";
  control(kOriginalLocationRadio).text = "Original Location";
  control(kOtherLocationRadio).text = "Other Location:";
  control(kOtherLocationLabel).text = "Path to use:";
  control(kPickOtherLocation).text = "...";
  control(kOtherLocationExample).text = "for example: C:\\APPS\\DATAPATH";
  control(kOriginalLocationNote).text =
      "The Original Location is where the data files were located when the back up was done and "
      "is the usual option to choose when doing a restore.";
  control(kOtherLocationNote).text =
      "In some situations (such as restoring data to a different computer where the application "
      "is located on a different drive and/or path) you will need to choose Other Location.";
  control(kDiskInfo).text = "&Disk Info";
  control(kStart).text = "&Start";
  control(kCancel).text = "&Cancel";
  showValues();
  applyRules();
}

RestForm::~RestForm() { finish(); }

const char* RestForm::tooltip(const std::string& name) {
  if (name == kPickSourcePath) return "Choose a directory (folder)";
  if (name == kDiskInfo) return "Information about the BKP file";
  if (name == kStart) return "Start the restore process";
  if (name == kCancel) return "Cancel and return to main menu";
  return "";
}

void RestForm::showValues() {
  control(kDrive).value = drive_;
  control(kOtherDrive).text = otherDrive_;
  control(kSourcePath).text = ctx_.glo.PATH;
  control(kSelective).value = ctx_.glo.SELECTIVERESTORE ? 1 : 0;
  control(kDestination).value = ctx_.glo.OVERRIDEOPTION;
  control(kOtherLocation).text = ctx_.glo.OVERRIDEPATH;
}

// Kept in step on every event.
void RestForm::applyRules() {
  const bool other = drive_ == 3;
  control(kOtherDrive).visible = other;
  control(kNetworkNote).visible = other;
  const bool otherLocation = ctx_.glo.OVERRIDEOPTION == data::OverrideOption::Elsewhere;
  for (const char* name : {kOtherLocation, kPickOtherLocation, kOtherLocationLabel, kOtherLocationExample})
    control(name).enabled = otherLocation;
}

void RestForm::opened() { applyRules(); }

void RestForm::selected(const std::string&) { applyRules(); }

void RestForm::changed(const std::string& name) {
  if (name == kDrive) {
    drive_ = control(kDrive).value;
  } else if (name == kOtherDrive) {
    otherDrive_ = common::cut(control(kOtherDrive).text, 1);
  } else if (name == kSourcePath) {
    ctx_.glo.PATH = common::cut(control(kSourcePath).text, data::glolen::PATH);
  } else if (name == kSelective) {
    ctx_.glo.SELECTIVERESTORE = control(kSelective).value ? 1 : 0;
  } else if (name == kDestination) {
    ctx_.glo.OVERRIDEOPTION = static_cast<uint8_t>(control(kDestination).value);
  } else if (name == kOtherLocation) {
    ctx_.glo.OVERRIDEPATH = common::cut(control(kOtherLocation).text, data::glolen::OVERRIDEPATH);
  }
  applyRules();
}

void RestForm::storeDrive() {
  ctx_.CFG.DRIVE = drive_ == 3 ? common::cut(otherDrive_, data::len::CFG_DRIVE)
                               : data::Drive::ofOption(drive_, otherDrive_).choice();
}

void RestForm::accepted(const std::string& name) {
  if (name == kPickSourcePath) {
    auto folder = ctx_.desktop.pickFolder("Select a Directory to restore FROM", ctx_.glo.PATH);
    if (folder) {
      const std::string& f = *folder;
      const std::size_t colon = f.find(':');
      if (colon == std::string::npos) {
        otherDrive_.clear();  // a network path
        ctx_.glo.PATH = common::cut(f, data::glolen::PATH);
      } else {
        otherDrive_ = colon > 0 ? f.substr(0, 1) : "";
        ctx_.glo.PATH = common::cut(f.substr(colon + 1), data::glolen::PATH);
      }
      showValues();
    }
  } else if (name == kPickOtherLocation) {
    auto folder = ctx_.desktop.pickFolder("Select a Directory to restore TO", ctx_.glo.OVERRIDEPATH);
    if (folder) {
      std::string f = *folder;
      if (!common::isBlank(f) && !endsWithBackslash(f)) f += "\\";
      ctx_.glo.OVERRIDEPATH = common::cut(f, data::glolen::OVERRIDEPATH);
      showValues();
    }
  } else if (name == kDiskInfo) {
    storeDrive();
    if (!common::isBlank(ctx_.glo.PATH) && !endsWithBackslash(ctx_.glo.PATH))
      ctx_.glo.PATH = common::cut(ctx_.glo.PATH + "\\", data::glolen::PATH);
    (void)ctx_.cfg.update(ctx_.CFG);
    showValues();
    steps_.diskInfo();
  } else if (name == kStart) {
    start();
  } else if (name == kCancel) {
    finish();
  }
  applyRules();
}

void RestForm::start() {
  // The choices in the form the engine reads them.
  storeDrive();
  ctx_.glo.PATH = common::cut(sourcePath(ctx_.glo.PATH), data::glolen::PATH);
  ctx_.glo.OVERRIDEPATH = common::cut(withBackslash(ctx_.glo.OVERRIDEPATH), data::glolen::OVERRIDEPATH);
  showValues();
  // A choice that cannot start the restore: said, and the focus goes to it.
  auto notYet = [&](common::BoxId id, std::string text, std::string caption, const std::string& control) {
    MessageBox box = MessageBox::of(id, std::move(text), std::move(caption), common::Icon::Exclamation, common::OK);
    ctx_.desktop.message(box);
    setFocus(control);
  };
  // Another drive needs its letter.
  if (drive_ == 3 && common::isBlank(otherDrive_)) {
    notYet(common::BoxId::NoDriveSelected,
           std::string("Please select a drive for the source of the backup file(s).") + kCrLf + kCrLf +
               "If no path is specified the root directory will be used." + kCrLf,
           "No Drive selected!", kDrive);
    return;
  }
  // A letter with no directory behind it is said as such.
  const char letter = data::Drive::ofOption(drive_, otherDrive_).letter();
  if (ctx_.fs.driveType(letter) == platform::DriveType::NotReady) {
    notYet(common::BoxId::DriveNotMapped, platform::unmappedDriveText(letter), "Drive Not Mapped!", kDrive);
    return;
  }
  // Another location needs its path.
  if (ctx_.glo.OVERRIDEOPTION == data::OverrideOption::Elsewhere && common::isBlank(ctx_.glo.OVERRIDEPATH)) {
    notYet(common::BoxId::OverridePathMissing, "Enter an override path on the \"Restore To\" Tab",
           "Override Path not specified!", kOtherLocation);
    return;
  }
  // The drive choice is kept for next time (a failed write is not reported),
  // then the picker when files are to be chosen, then the engine.
  (void)ctx_.cfg.update(ctx_.CFG);
  const int go = ctx_.glo.SELECTIVERESTORE ? steps_.pick() : 1;
  if (go == 1) steps_.restore();
  finish();
}

void RestForm::closeRequested() { finish(); }

void RestForm::finish() {
  if (!finished_) {
    finished_ = true;
    // CFG is closed only when this window opened it: the frame holds it open
    // so that no second copy starts.
    if (openedCfg_) ctx_.cfg.close();
  }
  close();
}

void restForm(data::Context& ctx) {
  RestForm window(ctx);
  ctx.desktop.runModal(window);
}

}  // namespace kestor::restore
