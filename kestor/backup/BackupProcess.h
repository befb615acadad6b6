#pragma once
// The backup engine: the "Data Backup Check" window shows the byte total and
// the disks needed; Continue writes one backup set of the file list to the
// target (volume 1, and on drive A: or B: further volumes through GetNext),
// records it in the backup log, advances the system set number and reports
// the end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "common/Window.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/GetNext.h"
#include "kestor/data/Context.h"
#include "platform/FileSystem.h"

namespace kestor::backup {

class BackupProcess : public common::Window {
 public:
  static constexpr const char* kProcedure = "BackupProcess";
  static constexpr const char* kTitle = "Data Backup Check";
  static constexpr const char* kVersion = "4.6";
  // A volume on A: or B: is changed once fewer bytes than this are left.
  static constexpr int64_t kVolumeMargin = 3000;
  // The free space assumed on drives other than A: and B:.
  static constexpr int64_t kUnlimitedFree = 999999999999;
  // On a drive other than A: and B: the new set is written into this
  // directory inside the target and moved into place once it is whole and
  // synced, so the last set survives a run that fails. A leading dot keeps
  // it out of listings (and out of the sweep).
  static constexpr const char* kStagingDir = ".kestor-new";
  // The check window's note (in PROMPT1) when the target has no room for the
  // new set beside the last one.
  static constexpr const char* kNoRoomText =
      "There is not enough free space for the new backup beside the last one. The last "
      "backup's .BKP files will be deleted before the new one is written: if this backup "
      "fails, there will be no backup on the target.";

  // Runs the engine for the file list and GLO:FSIZES of the last scan and
  // returns when its window has closed. Sets ctx.lastBackupCompleted: true
  // only when the set is complete: every volume written to its end record
  // and synced (with its directory) before the next disk was asked for and
  // before the set was logged, the set's log row written, the set number
  // advanced.
  //
  // The last set survives on a drive other than A: and B:: the new set goes
  // into kStagingDir inside the target and replaces 1.BKP in one step once
  // it is whole; the old set's other volumes go after that. A run that fails
  // or is cancelled removes its own partial volume and leaves the last set as
  // it was. Only where the free space cannot hold both sets (by the check
  // window's estimate) is the old set swept first, as on A: and B:, and the
  // check window says so (unattended: ctx.lastBackupNotes).
  //
  // The set number is never logged twice: a number the log already holds
  // (from a run that ended before it could advance the number) is skipped.
  //
  // Before the window: a blank backup identity shows "No Backup ID has been
  // set!" and ends here. GLO:FSIZES is then replaced by the compressed
  // estimate when USECOMPRESS is 1 (the log keeps the scan's total).
  static void run(data::Context& ctx);

  // The window with its texts, for `logTotal` (the scan's byte total) and
  // `disks` disks needed; GLO:FSIZES already holds the total shown.
  BackupProcess(data::Context& ctx, int32_t logTotal, int32_t disks);

  // Unattended (GLO:AUTOMODE 1): presses Continue at once. Otherwise hides
  // the disks prompt and count for a target other than A: or B:.
  void opened() override;
  // "OKBUTTON" (Continue) runs the backup; "CANCELBUTTON" closes without
  // writing or changing anything.
  void accepted(const std::string& control) override;
  // As Cancel before the run; ignored while it runs.
  void closeRequested() override;

  bool completed() const { return completed_; }
  // The level the run compresses with, chosen once the target is prepared.
  archive::Level level() const { return level_; }
  bool cancelled() const { return cancelled_; }

 private:
  enum class State { Checking, Running, Closed };

  void runBackup();
  bool checkDisk(char letter);
  bool prepareTarget(bool removable, char letter);
  // Whether the last set is kept until the new one is whole (a drive other
  // than A: and B: with room for both, or no last set to lose).
  bool keepsLastSet(bool removable, char letter, bool* lastSetThere);
  bool prepareStaging();
  bool installSet();
  void discardStaging();
  // Appends a header, continuation or end record, noting the first record of
  // each volume for the same-disk check.
  common::Status appendHead(const archive::FHEAD& head);
  int32_t firstUnloggedSetNumber(int32_t from);
  bool ensureDirectory(char letter);
  bool addSetRow();
  bool storeFile(std::size_t index);
  bool copyContent(platform::File& content, const std::string& name, int32_t fsize);
  bool changeVolume();
  void count();
  bool wrote(const common::Status& st);
  void contentFailure(const std::string& name, const common::Status& st);
  void removeImage();
  void restoreDirectory();
  bool rereadCfg();
  // Ends the run without completing: files closed, the image removed, the
  // current directory restored, CFG reopened and its row reread; with
  // `advanceSet` the set number is raised by 1 and saved.
  void endEngine(bool advanceSet);
  void showProgress(bool on);

  data::Context& ctx_;
  State state_ = State::Checking;
  int32_t logTotal_;
  bool cancelled_ = false;
  bool completed_ = false;

  // The run.
  std::string savedDir_;       // the data directory, restored on every way out
  std::string savedDrive_;     // CFG DRIVE before an unattended run changed it
  std::string target_;         // target directory
  std::string writeDir_;       // where volumes are written: target_ or the staging directory
  bool keepOld_ = false;       // the new set is staged; the last set stays until it is whole
  std::vector<WrittenVolume> written_;  // first record of each volume written
  archive::SetStamp stamp_;
  archive::VolumeWriter out_;
  archive::FHEAD header_;      // header of the file being stored
  std::string image_;          // compressed image of the file being stored, "" none
  bool cfgClosed_ = false;
  int volume_ = 1;
  int64_t thisVolume_ = 0;     // bytes written to the current volume
  int64_t total_ = 0;          // bytes written to all volumes
  int64_t freeEstimate_ = 0;   // bytes still free on the current volume
  archive::Level level_ = archive::Level::Normal;  // the images' compression level
};

}  // namespace kestor::backup
