#pragma once
// The "Data Backup Check" window: shows the byte total and the disks needed;
// Continue runs the backup engine (kestor/backup/BackupEngine.h) for the file
// list of the last scan, showing its progress, with GetNext as the volume
// change and the "Compressing" window around each compression; once the set
// is complete, its off-site copy (OffsiteCopy.h) in the file field.

#include <cstdint>
#include <optional>
#include <string>

#include "common/Window.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/data/Context.h"

namespace kestor::backup {

class BackupProcess : public common::Window, private BackupHost {
 public:
  static constexpr const char* kProcedure = "BackupProcess";
  static constexpr const char* kTitle = "Data Backup Check";
  static constexpr const char* kVersion = BackupEngine::kVersion;
  static constexpr const char* kStagingDir = BackupEngine::kStagingDir;
  // The check window's note (in PROMPT1) when the target has no room for the
  // new set beside the last one.
  static constexpr const char* kNoRoomText =
      "There is not enough free space for the new backup beside the last one. The last "
      "backup's .BKP files will be deleted before the new one is written: if this backup "
      "fails, there will be no backup on the target.";

  // Controls.
  static constexpr const char* kGroup = "GROUP1";
  static constexpr const char* kVariesNote = "PROMPT2";
  static constexpr const char* kTotal = "GLO:FSIZES";
  static constexpr const char* kDummy = "DUMMY";  // a one-character field with no meaning
  static constexpr const char* kTotalLabel = "STRING5";
  static constexpr const char* kDisksLabel = "STRING5:2";
  static constexpr const char* kDisks = "L:DISKS";
  static constexpr const char* kPrompt = "PROMPT1";
  static constexpr const char* kCompressing = "STRING8";
  static constexpr const char* kFileLabel = "STRING3";
  static constexpr const char* kFile = "QTB:FNAME";
  static constexpr const char* kThisDisk = "STRING7";
  static constexpr const char* kTotalBytes = "STRING9";
  static constexpr const char* kThisDiskLabel = "STRING11";
  static constexpr const char* kTotalBytesLabel = "STRING10";
  static constexpr const char* kOk = common::kOkButton;  // Continue
  static constexpr const char* kCancel = common::kCancelButton;

  // Runs the engine for the file list and GLO:FSIZES of the last scan and
  // returns when its window has closed; ctx.lastBackupCompleted and
  // ctx.lastBackupNotes tell how it went.
  //
  // Before the window: a blank backup identity shows "No Backup ID has been
  // set!" and ends here. GLO:FSIZES is then replaced by the compressed
  // estimate when USECOMPRESS is 1 (the log keeps the scan's total).
  // Unattended (GLO:AUTOMODE 1) the target drive is GLO:AUTODRIVE's.
  static void run(data::Context& ctx);

  // The checks and figures before the window, for any face of the engine:
  // the backup identity (a blank one shows "No Backup ID has been set!" and
  // gives nothing), then the job of the frame's settings: its drive (the
  // /PATH switch's when unattended), GLO:PATH, the scan's list and total,
  // GLO:FSIZES replaced by the compressed estimate when USECOMPRESS is 1,
  // the level asked for on the command line, the off-site copy of
  // kestor.ini's "offsite" (or the command line's, ctx.offsite).
  static std::optional<BackupJob> prepare(data::Context& ctx);

  // The copy's backup identity, taken into GLO:BACKUPID. A blank one is said
  // with "No Backup ID has been set!" as the box `id` (the frame's note at
  // its start, or the backup's refusal); false then.
  static bool takeBackupId(data::Context& ctx, common::BoxId id);
  // Keeps what `report` of `job` says in ctx for the frame and the run's
  // report: lastBackupCompleted, lastBackupNotes, lastBackupFigures,
  // lastOffsite.
  static void keep(data::Context& ctx, const BackupJob& job, const BackupReport& report);

  // The window with its texts, for `job` (from prepare()) and `disks` disks
  // needed; GLO:FSIZES already holds the total shown.
  BackupProcess(data::Context& ctx, BackupJob job, int32_t disks);

  // Unattended (GLO:AUTOMODE 1): presses Continue at once. Otherwise hides
  // the disks prompt and count for a target other than A: or B:, and says
  // when the last set must be swept before the new one is written.
  void opened() override;
  // kOk (Continue) runs the backup; kCancel closes without writing or
  // changing anything. While the backup runs (and while the "Compressing"
  // window is up, whose Cancel does the same) kCancel stays enabled: it asks
  // the engine to stop at its next record, and the run ends as a cancelled
  // one (the last set kept, nothing of the new one left). Once the set is
  // complete and its off-site copy has begun, kCancel is disabled.
  void accepted(const std::string& control) override;
  // As Cancel before the run; ignored while it runs.
  void closeRequested() override;

  bool completed() const { return report_.completed(); }
  // The level the run compressed with, chosen once the target was prepared.
  archive::Level level() const { return report_.level; }
  bool cancelled() const { return cancelled_; }
  const BackupReport& report() const { return report_; }

 private:
  enum class State { Checking, Running, Closed };

  void showProgress(bool on);
  // Runs the job on the backup engine, translating between the globals and
  // it: CFG DRIVE and GLO:PATH hold the job's drive and path while it runs
  // (the next-disk window works from them), and the frame's CFG buffer then
  // holds the table's row again.
  BackupReport runJob();

  // BackupHost
  int ask(const common::MessageBox& box) override;
  int32_t nextVolume(int number, archive::VolumeWriter& out, const std::vector<WrittenVolume>& written) override;
  bool compress(const std::string& shortName, const archive::CodecOptions& options) override;
  void progress(const BackupProgress& p) override;
  void busy(bool on) override;
  void play(const std::string& wavFile) override;
  const common::StopToken& stopToken() override { return cancel_; }

  data::Context& ctx_;
  // Requested by Cancel during the run, and with the process's signals.
  common::StopToken cancel_{&common::processStop()};
  State state_ = State::Checking;
  BackupJob job_;
  bool cancelled_ = false;
  BackupReport report_;
};

}  // namespace kestor::backup
