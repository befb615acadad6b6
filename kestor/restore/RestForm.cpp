#include "kestor/restore/RestForm.h"

#include "kestor/restore/Source.h"

#include "common/FixedText.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestProc.h"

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

  // 1. The drive choice from CFG:DRIVE.
  const std::string drive(common::rtrim(ctx_.CFG.DRIVE));
  if (drive == "1") {
    drive_ = 1;
  } else if (drive == "2") {
    drive_ = 2;
  } else {
    drive_ = 3;
    otherDrive_ = drive;
  }
  if (common::isBlank(otherDrive_)) otherDrive_ = "C";
  // 2.
  ctx_.glo.PATH = common::cut(ctx_.settings.get("path"), data::glolen::PATH);
  // 3. CFG is normally held open by the frame already; a failure is ignored.
  if (!ctx_.cfg.isOpen()) {
    openedCfg_ = static_cast<bool>(ctx_.cfg.open());
    if (openedCfg_) {
      auto row = ctx_.cfg.first();
      if (row) ctx_.CFG = row.value();
    }
  }
  // 4.
  control("TEMPSYSID").text = std::to_string(static_cast<int64_t>(ctx_.CFG.SPARE11) - 1);
  // 5.
  control("L:DRIVE:RADIO2").enabled = ctx_.fs.driveType('B') == platform::DriveType::Removable;
  // 6. Every restore starts with the original location and no selection.
  ctx_.glo.OVERRIDEOPTION = 1;
  ctx_.glo.OVERRIDEPATH.clear();
  ctx_.glo.SELECTIVERESTORE = 0;
  // 7.
  control("TAB1").text = "Restore FROM";
  control("TAB2").text = "Restore TO";
  control("L:DRIVE").text = "Drive To Use";
  control("L:DRIVE:RADIO1").text = "Drive A";
  control("L:DRIVE:RADIO2").text = "Drive B";
  control("L:DRIVE:RADIO3").text = "Other Drive";
  control("STRING5").text = "Network drives should be \"mapped\" to this drive letter";
  control("STRING4").text = "(For example: \\BACKUP\\ )";
  control("GLO:SELECTIVERESTORE").text = "Select which files to restore";
  control("STRING3").text = "Path to restore FROM:";
  control("PROMPT1").text =
      "Place disk 1 in the drive - all subsequent disks must be from the same \"set\". A warning "
      "will be given if one of them is found to be from the wrong set. The restore process must "
      "not be interrupted!";
  control("STRING2").text = "Last Backup Set:";
  control("GLO:OVERRIDEOPTION").text = "Where do you want to restore the data to?";
  control("GLO:OVERRIDEOPTION:RADIO1").text = "Original Location";
  control("GLO:OVERRIDEOPTION:RADIO2").text = "Other Location:";
  control("STRING6").text = "Path to use:";
  control("PICKOVERRIDE").text = "...";
  control("STRING7").text = "for example: C:\\APPS\\DATAPATH";
  control("PROMPT2").text =
      "The Original Location is where the data files were located when the back up was done and "
      "is the usual option to choose when doing a restore.";
  control("PROMPT3").text =
      "In some situations (such as restoring data to a different computer where the application "
      "is located on a different drive and/or path) you will need to choose Other Location.";
  control("INFOBUTTON").text = "&Disk Info";
  control("OKBUTTON").text = "&Start";
  control("CANCELBUTTON").text = "&Cancel";
  showValues();
  applyRules();
}

RestForm::~RestForm() { finish(); }

const char* RestForm::tooltip(const std::string& name) {
  if (name == "PICKPATH") return "Choose a directory (folder)";
  if (name == "INFOBUTTON") return "Information about the BKP file";
  if (name == "OKBUTTON") return "Start the restore process";
  if (name == "CANCELBUTTON") return "Cancel and return to main menu";
  return "";
}

void RestForm::showValues() {
  control("L:DRIVE").value = drive_;
  control("OTHERDRIVE").text = otherDrive_;
  control("GLO:PATH").text = ctx_.glo.PATH;
  control("GLO:SELECTIVERESTORE").value = ctx_.glo.SELECTIVERESTORE ? 1 : 0;
  control("GLO:OVERRIDEOPTION").value = ctx_.glo.OVERRIDEOPTION;
  control("GLO:OVERRIDEPATH").text = ctx_.glo.OVERRIDEPATH;
}

// Kept in step on every event.
void RestForm::applyRules() {
  const bool other = drive_ == 3;
  control("OTHERDRIVE").visible = other;
  control("STRING5").visible = other;
  const bool otherLocation = ctx_.glo.OVERRIDEOPTION == 2;
  for (const char* name : {"GLO:OVERRIDEPATH", "PICKOVERRIDE", "STRING6", "STRING7"})
    control(name).enabled = otherLocation;
}

void RestForm::opened() { applyRules(); }

void RestForm::selected(const std::string&) { applyRules(); }

void RestForm::changed(const std::string& name) {
  if (name == "L:DRIVE") {
    drive_ = control("L:DRIVE").value;
  } else if (name == "OTHERDRIVE") {
    otherDrive_ = common::cut(control("OTHERDRIVE").text, 1);
  } else if (name == "GLO:PATH") {
    ctx_.glo.PATH = common::cut(control("GLO:PATH").text, data::glolen::PATH);
  } else if (name == "GLO:SELECTIVERESTORE") {
    ctx_.glo.SELECTIVERESTORE = control("GLO:SELECTIVERESTORE").value ? 1 : 0;
  } else if (name == "GLO:OVERRIDEOPTION") {
    ctx_.glo.OVERRIDEOPTION = static_cast<uint8_t>(control("GLO:OVERRIDEOPTION").value);
  } else if (name == "GLO:OVERRIDEPATH") {
    ctx_.glo.OVERRIDEPATH = common::cut(control("GLO:OVERRIDEPATH").text, data::glolen::OVERRIDEPATH);
  }
  applyRules();
}

void RestForm::storeDrive() {
  if (drive_ == 1) {
    ctx_.CFG.DRIVE = "1";
  } else if (drive_ == 2) {
    ctx_.CFG.DRIVE = "2";
  } else {
    ctx_.CFG.DRIVE = common::cut(otherDrive_, data::len::CFG_DRIVE);
  }
}

void RestForm::accepted(const std::string& name) {
  if (name == "PICKPATH") {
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
  } else if (name == "PICKOVERRIDE") {
    auto folder = ctx_.desktop.pickFolder("Select a Directory to restore TO", ctx_.glo.OVERRIDEPATH);
    if (folder) {
      std::string f = *folder;
      if (!common::isBlank(f) && !endsWithBackslash(f)) f += "\\";
      ctx_.glo.OVERRIDEPATH = common::cut(f, data::glolen::OVERRIDEPATH);
      showValues();
    }
  } else if (name == "INFOBUTTON") {
    storeDrive();
    if (!common::isBlank(ctx_.glo.PATH) && !endsWithBackslash(ctx_.glo.PATH))
      ctx_.glo.PATH = common::cut(ctx_.glo.PATH + "\\", data::glolen::PATH);
    (void)ctx_.cfg.update(ctx_.CFG);
    showValues();
    steps_.diskInfo();
  } else if (name == "OKBUTTON") {
    start();
  } else if (name == "CANCELBUTTON") {
    finish();
  }
  applyRules();
}

void RestForm::start() {
  // 1. 2. 3.
  storeDrive();
  ctx_.glo.PATH = common::cut(sourcePath(ctx_.glo.PATH), data::glolen::PATH);
  ctx_.glo.OVERRIDEPATH = common::cut(withBackslash(ctx_.glo.OVERRIDEPATH), data::glolen::OVERRIDEPATH);
  showValues();
  // 4.
  if (drive_ == 3 && common::isBlank(otherDrive_)) {
    MessageBox box;
    box.text = std::string("Please select a drive for the source of the backup file(s).") + kCrLf + kCrLf +
               "If no path is specified the root directory will be used." + kCrLf;
    box.id = common::BoxId::NoDriveSelected;
    box.caption = "No Drive selected!";
    box.icon = common::Icon::Exclamation;
    box.buttons = common::OK;
    ctx_.desktop.message(box);
    setFocus("L:DRIVE");
    return;
  }
  // 5.
  if (ctx_.glo.OVERRIDEOPTION == 2 && common::isBlank(ctx_.glo.OVERRIDEPATH)) {
    MessageBox box;
    box.text = "Enter an override path on the \"Restore To\" Tab";
    box.id = common::BoxId::OverridePathMissing;
    box.caption = "Override Path not specified!";
    box.icon = common::Icon::Exclamation;
    box.buttons = common::OK;
    ctx_.desktop.message(box);
    setFocus("GLO:OVERRIDEPATH");
    return;
  }
  // 6. 7. 8.
  (void)ctx_.cfg.update(ctx_.CFG);
  const int go = ctx_.glo.SELECTIVERESTORE ? steps_.pick() : 1;
  if (go == 1) steps_.restore();
  // 9.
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
