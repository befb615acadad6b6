#pragma once
// The backup engine: writes one backup set of a file list to a target (volume
// 1, and on drive A: or B: further volumes as the host hands over new disks),
// records it in the backup log, advances the system set number and reports
// how it ended. It runs without windows: questions, the next disk, the
// compressor and progress go through its host. The "Data Backup Check"
// window (BackupProcess), kestor-cli and tests are hosts.

#include <cstdint>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "common/Status.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"
#include "kestor/data/Context.h"

namespace kestor::backup {

// The first record of a volume this run has written, which tells its disks
// apart from every other: the set number and the moment it was written.
struct WrittenVolume {
  int32_t SYSID = 0;
  int32_t CDATE = 0;
  int32_t CTIME = 0;
  int16_t DISKNO = 0;
};

// What to back up and where.
struct BackupJob {
  std::string drive;         // "1" (A:), "2" (B:) or a drive letter
  std::string path;          // the directory on that drive; blank: its root
  data::FileList files;      // the scan's list (each entry's COMPRESS flag says how it is stored)
  int32_t logTotal = 0;      // the scan's byte total, as the log records it
  int32_t estimate = 0;      // the bytes expected on the target (compressed estimate when compressing)
  int compressMethod = 1;    // COMPRESSIONTYPE of the set's records
  std::string stampId;       // BKPID of the set's records ("" = none)
  // "fast", "normal" or "best"; "" = kestor.ini's "level", else by the medium.
  std::string level;
  // Nobody at the screen: a missing target directory is made without asking
  // and no closing message is shown.
  bool unattended = false;
};

// How a backup ended.
struct BackupReport {
  enum class Outcome { Completed, Failed, Cancelled };
  Outcome outcome = Outcome::Failed;
  int32_t setNumber = 0;       // the set's number (written or attempted)
  int volumes = 0;             // volumes begun
  int files = 0;               // files stored whole
  int64_t bytes = 0;           // bytes written to all volumes
  int64_t sourceBytes = 0;     // bytes of the files as the scan found them
  std::string target;          // the target directory
  archive::Level level = archive::Level::Normal;
  // What the report should say without changing the outcome.
  std::vector<std::string> notes;

  bool completed() const { return outcome == Outcome::Completed; }
};

// Where a backup stands, for a progress display.
struct BackupProgress {
  bool writing = false;        // past the checks: volumes are being written
  bool compressing = false;    // the current file is being compressed
  std::string file;            // the file being stored
  int64_t thisVolume = 0;      // bytes written to the current volume
  int64_t total = 0;           // bytes written to all volumes
  // How far the backup has come, in bytes of the listed files as the scan
  // found them: `done` of `toDo`. A file stored as it is counts as its bytes
  // are written; a compressed file counts whole once its image is made (a
  // host that follows the compressor may count it chunk by chunk, up to
  // `fileSize`, the current file's bytes).
  int64_t done = 0;
  int64_t toDo = 0;
  int64_t fileSize = 0;
};

// What the engine needs from whoever runs it.
class BackupHost {
 public:
  virtual ~BackupHost() = default;
  // A message box (every box carries its BoxId); returns the button pressed.
  virtual int ask(const common::MessageBox& box) = 0;
  // The next disk on drive A: or B: for volume `number`, created and open for
  // writing in `out`; the free bytes on it, or 0 when none was given (`out`
  // closed). `written` are this run's volumes so far.
  virtual int32_t nextVolume(int number, archive::VolumeWriter& out,
                             const std::vector<WrittenVolume>& written) = 0;
  // Compresses `shortName` into its image in the current directory
  // (archive/Codec.h's zcomp); false when it failed (the codec said why).
  virtual bool compress(const std::string& shortName, const archive::CodecOptions& options) = 0;
  // The figures changed: a good moment to show them.
  virtual void progress(const BackupProgress& p) {}
  virtual void busy(bool on) {}
  virtual void play(const std::string& wavFile) {}
};

class BackupEngine {
 public:
  // The version recorded in the log.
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

  BackupEngine(data::Store& store, BackupHost& host);

  // Writes the set. Completed only when the set is whole: every volume
  // written to its end record and synced (with its directory) before the next
  // disk was asked for and before the set was logged, the set's log row
  // written, the set number advanced.
  //
  // The last set survives on a drive other than A: and B:: the new set goes
  // into kStagingDir inside the target and replaces 1.BKP in one step once
  // it is whole; the old set's other volumes go after that. A run that fails
  // or is cancelled removes its own partial volume and leaves the last set as
  // it was. Only where the free space cannot hold both sets (by the job's
  // estimate) is the old set swept first, as on A: and B: (a note says so in
  // an unattended run).
  //
  // The set number is never logged twice: a number the log already holds
  // (from a run that ended before it could advance the number) is skipped.
  // CFG DRIVE and GLO:PATH hold the job's drive and path while it runs; CFG
  // DRIVE is read back from the table at the end.
  BackupReport run(const BackupJob& job);

  // Whether the last set at the job's target is kept until the new one is
  // whole (a drive other than A: and B: with room for both, or no last set
  // to lose); `lastSetThere` says whether there is one. Uses GLO:PATH and
  // CFG DRIVE as they stand.
  static bool keepsLastSet(data::Store& store, int64_t estimate, bool removable, char letter,
                           bool* lastSetThere);

 private:
  bool checkDisk(char letter);
  bool prepareTarget(bool removable, char letter);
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
  void cfgSaveError();

  data::Store& store_;
  BackupHost& host_;
  const BackupJob* job_ = nullptr;
  BackupReport report_;
  BackupProgress progress_;

  std::string savedDir_;       // the data directory, restored on every way out
  std::string savedDrive_;     // CFG DRIVE before the run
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
  int64_t freeEstimate_ = 0;   // bytes still free on the current volume
  int64_t filesDone_ = 0;      // bytes of the listed files stored whole (progress)
  bool countCopied_ = false;   // the file being copied counts by the bytes copied (progress)
};

// The exit code of a backup report (common/ExitCodes.h): 0 completed, 2
// failed, 3 cancelled.
int exitCodeOf(const BackupReport& report);

}  // namespace kestor::backup
