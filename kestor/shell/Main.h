#pragma once
// The main frame "Software Back Up and Restore Utility": its start-up checks,
// menu and toolbar commands, the "Last Backup:" title (after every backup too), the restore warning,
// the rule that disables restore, unattended /PATH mode and frame end.

#include <functional>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/data/Context.h"

namespace kestor::shell {

// The windows the frame's commands open. A command whose window is not
// provided stays disabled.
struct FrameCommands {
  std::function<void()> backForm;       // BackForm, on the frame's thread
  std::function<void()> restForm;       // RestForm, on the frame's thread
  std::function<void()> browseLog;      // starts BrowseLog beside the frame; sets glo.LOGTHREAD
  std::function<void()> closeLogBrowser;  // asks the open log browser to close
  std::function<void()> purgeForm;      // PurgeForm, on the frame's thread
  std::function<void()> formatFloppy;   // the format command
  std::function<void()> nightlyBackup;  // NightlyBackup, on the frame's thread
  std::function<void()> about;          // an About box beside the frame
  std::function<void()> splash;         // the Splasher window beside the frame
  std::function<void()> readFileInfo;   // the scan and backup of /PATH mode
};

class Main : public common::Window {
 public:
  static constexpr const char* kProcedure = "Main";
  static constexpr const char* kTitle = "Software Back Up and Restore Utility";

  // Controls: the menu items and the toolbar buttons.
  static constexpr const char* kBackupItem = "FILEBACKUPDATA";
  static constexpr const char* kRestoreItem = "FILERESTOREDATA";
  static constexpr const char* kFormatItem = "FILEFORMATFLOPPYDISK";
  static constexpr const char* kFormatSeparator = "FILEFORMATSEPARATOR";
  static constexpr const char* kExitItem = "EXIT";
  static constexpr const char* kBrowseLogItem = "BACKUPLOGBROWSELOGFILE";
  static constexpr const char* kPurgeLogItem = "BACKUPLOGPURGELOGFILE";
  static constexpr const char* kNightlyItem = "SETUPNIGHTLYBACKUP";  // Setup > Nightly Backup...
  static constexpr const char* kAboutItem = "ITEM5";
  static constexpr const char* kBackupButton = "BUTTON1";
  static constexpr const char* kRestoreButton = "BUTTON2";  // asks first (restoreWarningText())
  static constexpr const char* kLogButton = "LOGBUTTON";
  static constexpr const char* kExitButton = "EXITBUTTON";

  // `args`: the program's parameters (without the program name).
  Main(data::Context& ctx, std::vector<std::string> args, FrameCommands commands);

  // Frame start, steps in order: command line, CFG opened or created, the log
  // opened, CFG held from here on, settings read, texts assigned, the backup
  // identity checked, the title extended with the last backup. Returns false
  // when the program must end (the frame does not open).
  bool start();

  // Frame end: closes the log tables the frame opened (and CFG).
  void finish();

  // Events of the frame window.
  void opened() override;
  void accepted(const std::string& control) override;
  void closeRequested() override;

  // The restore commands are enabled (the restore window exists and no
  // restore aborted on a data file during this run).
  bool restoreEnabled() const;
  // Applies the enable rules to the controls; views call it before each event.
  void applyRules();

  // The full warning shown by the toolbar's RESTORE.
  static const char* restoreWarningText();

 private:
  void closeLogBrowser();
  void openBackForm();
  void openRestForm();
  void browseLog();
  // The frame's title, with "Last Backup:" and the time and date of the last
  // backup from the settings file when there was one.
  void showLastBackup();

  data::Context& ctx_;
  std::vector<std::string> args_;
  FrameCommands commands_;
};

}  // namespace kestor::shell
