#include "kestor/shell/Main.h"

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/backup/BackForm.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/data/SetUp.h"
#include "kestor/shell/CommandLine.h"
#include "platform/Errors.h"

namespace kestor::shell {

using common::Icon;
using common::MessageBox;

namespace {

struct CommandText {
  const char* control;
  const char* text;
  const char* tip;
  const char* icon;
};

// Menu items and toolbar buttons with the texts, tips and icons assigned when
// the frame opens.
const CommandText kCommands[] = {
    {Main::kBackupItem, "&Backup Data", "", ""},
    {Main::kRestoreItem, "&Restore Data", "", ""},
    {Main::kFormatItem, "&Format a Floppy Disk", "", ""},
    {Main::kFormatSeparator, "", "", ""},
    {Main::kExitItem, "&Exit", "", ""},
    {Main::kBrowseLogItem, "&Browse Log File", "", ""},
    {Main::kPurgeLogItem, "&Purge Log File", "", ""},
    {Main::kAboutItem, "&About", "", ""},
    {Main::kBackupButton, "BACKUP", "Start a backup", "BACKUP2.ICO"},
    {Main::kRestoreButton, "RESTORE", "Restore data", "BACKUP3.ICO"},
    {Main::kLogButton, "LOG FILE", "Browse Log File", "PAGE.ICO"},
    {Main::kExitButton, "EXIT", "", "PROGM039.ICO"},
};

}  // namespace

const char* Main::restoreWarningText() {
  return "You are about to Restore previously SAVED DATA over your current information!||"
         "ARE YOU ABSOLUTELY SURE YOU WANT TO DO THIS?||If you are still uncertain - please "
         "check with your software support team for assistance.";
}

Main::Main(data::Context& ctx, std::vector<std::string> args, FrameCommands commands)
    : common::Window(kProcedure, kTitle), ctx_(ctx), args_(std::move(args)), commands_(std::move(commands)) {}

bool Main::start() {
  data::Globals& glo = ctx_.glo;
  // The command line: /PATH makes this an unattended backup.
  std::vector<std::string> params = splitParameters(joinArguments(args_));
  PathSwitch sw = parsePathSwitch(params);
  if (sw.present && sw.tooLong) {
    // The options window refuses such a path too; nothing is written.
    MessageBox b = MessageBox::of(common::BoxId::InvalidPath, backup::BackForm::tooLongText(), "Invalid Path!",
                                  Icon::Exclamation, common::OK, common::OK);
    glo.AUTOMODE = 1;
    ctx_.desktop.message(b);
    return false;
  }
  if (sw.present) {
    glo.AUTOMODE = 1;
    // kestor.ini's "compress=0" stores every file as it is.
    glo.USECOMPRESS = common::trimmed(ctx_.settings.get("compress")) == "0" ? 0 : 1;
    glo.DATADIR = common::cut(ctx_.fs.shortPath(ctx_.fs.currentDir()), data::glolen::DATADIR);
    glo.AUTODRIVE = sw.drive;
    glo.PATH = sw.path;
  } else {
    glo.AUTOMODE = 0;
  }
  // Sets are written and read with zlib images, never the older method.
  glo.COMPRESSMETHOD = 1;
  // CFG, the log and the settings file, opened as every run opens them.
  std::optional<data::CFGRecord> row =
      data::openTablesForRun(ctx_, [this](const MessageBox& box) { return ctx_.desktop.message(box); });
  if (!row) return false;
  ctx_.CFG = *row;
  // Restore is allowed until a restore aborts on a data file.
  glo.RESTOREOFF = 0;
  // The path of the last backup, unless /PATH gave one.
  if (glo.AUTOMODE != 1) glo.PATH = common::cut(ctx_.settings.get("path"), data::glolen::PATH);
  // Texts, tips and icons.
  setTitle(kTitle);
  for (const auto& c : kCommands) {
    common::Control& ctl = control(c.control);
    ctl.text = c.text;
  }
  applyRules();
  // A copy without a backup identity is told so (its backups refuse to run).
  glo.STAMPID = 0;
  (void)backup::BackupProcess::takeBackupId(ctx_, common::BoxId::NoBackupIdNote);
  // "Last Backup:" in the title.
  showLastBackup();
  // The position is restored by the Desktop under kProcedure.
  return true;
}

void Main::showLastBackup() {
  const int32_t lastDate = ctx_.settings.lastDate();
  const int32_t lastTime = ctx_.settings.lastTime();
  std::string t(common::rtrim(kTitle));
  if (lastDate != 0) {
    t += "      Last Backup: " + common::formatT3(lastTime) + " on " + common::formatD2(lastDate);
  }
  setTitle(t);
}

void Main::finish() {
  ctx_.log.close();
  ctx_.cfg.close();
}

bool Main::restoreEnabled() const {
  return static_cast<bool>(commands_.restForm) && ctx_.glo.RESTOREOFF == 0;
}

void Main::applyRules() {
  auto enable = [&](const char* name, bool on) { control(name).enabled = on; };
  enable(kBackupItem, static_cast<bool>(commands_.backForm));
  enable(kBackupButton, static_cast<bool>(commands_.backForm));
  enable(kRestoreItem, restoreEnabled());
  enable(kRestoreButton, restoreEnabled());
  enable(kFormatItem, static_cast<bool>(commands_.formatFloppy));
  enable(kBrowseLogItem, static_cast<bool>(commands_.browseLog));
  enable(kLogButton, static_cast<bool>(commands_.browseLog));
  enable(kPurgeLogItem, static_cast<bool>(commands_.purgeForm));
  enable(kNightlyItem, static_cast<bool>(commands_.nightlyBackup));
  enable(kAboutItem, static_cast<bool>(commands_.about));
  enable(kExitItem, true);
  enable(kExitButton, true);
}

void Main::opened() {
  if (ctx_.glo.AUTOMODE == 1) {
    if (commands_.readFileInfo) commands_.readFileInfo();
    close();
    return;
  }
  if (commands_.splash) commands_.splash();
}

void Main::closeLogBrowser() {
  if (ctx_.glo.LOGTHREAD != 0) {
    if (commands_.closeLogBrowser) commands_.closeLogBrowser();
    ctx_.glo.LOGTHREAD = 0;
  }
}

void Main::openBackForm() {
  if (!commands_.backForm) return;
  closeLogBrowser();
  commands_.backForm();
  // The title follows the settings file's "Last Date" and "Last Time".
  showLastBackup();
}

void Main::openRestForm() {
  if (!restoreEnabled()) return;
  closeLogBrowser();
  commands_.restForm();
}

void Main::browseLog() {
  if (!commands_.browseLog || ctx_.glo.LOGTHREAD != 0) return;
  commands_.browseLog();
}

void Main::accepted(const std::string& name) {
  applyRules();
  if (name == kBackupItem || name == kBackupButton) {
    openBackForm();
  } else if (name == kRestoreItem) {
    openRestForm();
  } else if (name == kRestoreButton) {
    if (!restoreEnabled()) return;
    MessageBox warn = MessageBox::of(common::BoxId::RestoreWarning, restoreWarningText(), "USER WARNING MESSAGE",
                                     Icon::Exclamation, common::OK);
    warn.custom = "&Quit|&Continue";
    warn.defaultButton = 1;
    if (ctx_.desktop.message(warn) == 2) openRestForm();
  } else if (name == kFormatItem) {
    if (!commands_.formatFloppy) return;
    commands_.formatFloppy();
    close();
  } else if (name == kExitItem) {
    closeRequested();
  } else if (name == kExitButton) {
    closeRequested();
  } else if (name == kBrowseLogItem || name == kLogButton) {
    browseLog();
  } else if (name == kPurgeLogItem) {
    if (commands_.purgeForm) commands_.purgeForm();
  } else if (name == kNightlyItem) {
    if (commands_.nightlyBackup) {
      closeLogBrowser();
      commands_.nightlyBackup();
    }
  } else if (name == kAboutItem) {
    if (commands_.about) commands_.about();
  }
  applyRules();
}

void Main::closeRequested() {
  closeLogBrowser();
  close();
}

}  // namespace kestor::shell
