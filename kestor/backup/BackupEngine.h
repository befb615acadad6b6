#pragma once
// The backup engine: takes the next set number, writes one backup set of a
// file list to a target (volume 1, and on drive A: or B: further volumes as
// the host hands over new disks), records the complete set in the backup log
// and reports how it ended. It runs without windows: questions, the next disk, the
// compressor and progress go through its host. The "Data Backup Check"
// window (BackupProcess), kestor-cli and tests are hosts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "common/Status.h"
#include "common/Stop.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/SetCheck.h"
#include "kestor/archive/SetLock.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/OffsiteCopy.h"
#include "kestor/data/Queues.h"
#include "kestor/data/Store.h"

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
  // Empty tables the scan left out ("NAME (empty)"), named in the closing box.
  std::vector<std::string> leftOutEmpty;
  int64_t logTotal = 0;      // the listed files' byte total, as the log records it
  // The bytes the new set is expected to take on the target: the listed
  // files' sizes, a compressed file's at the compressed estimate.
  int64_t estimate = 0;
  int compressMethod = 1;    // COMPRESSIONTYPE of the set's records
  std::string stampId;       // BKPID of the set's records ("" = none)
  // "fast", "normal" or "best"; "" = kestor.ini's "level", else by the medium.
  std::string level;
  // Nobody at the screen: a missing target directory is made without asking
  // and no closing message is shown.
  bool unattended = false;
  // Read the new set back from the medium once it is written, its cached
  // pages dropped first so that the bytes come from the medium, and check it
  // against its manifest before it counts as complete (on A: and B: each
  // volume as soon as it is closed, before the next disk is asked for).
  bool readBack = false;
  // Sets to keep (0: off). Each set then goes into its own subdirectory of
  // the target (Generations.h) and, once it is complete, the oldest
  // subdirectories beyond this number are removed. Not on A: and B:, whose
  // old-volume sweep reaches two levels down.
  int keep = 0;
  // How long to wait for another backup holding the target's lock.
  int lockWaitMs = archive::kLockWaitMs;
  // Where the complete sets are copied off-site once the set is complete
  // (OffsiteCopy.h); no remote: no copy.
  OffsiteJob offsite;
};

// How a backup ended.
struct BackupReport {
  enum class Outcome { Completed, Failed, Cancelled };
  Outcome outcome = Outcome::Failed;
  int32_t setNumber = 0;       // the number the set's volumes carry (0: none was taken)
  bool logged = false;         // the set's rows are in the backup log (a complete set only)
  int volumes = 0;             // volumes begun
  int files = 0;               // files stored whole
  int64_t bytes = 0;           // bytes written to all volumes
  int64_t sourceBytes = 0;     // bytes of the files as the scan found them
  std::string target;          // the target directory
  // Where the set's volumes and manifest lie once it is complete: the target
  // directory, or the set's own subdirectory of it with kept generations.
  std::string setDirectory;
  bool readBack = false;       // the set was read back from the medium and matched its manifest
  archive::Level level = archive::Level::Normal;
  // What the report should say without changing the outcome.
  std::vector<std::string> notes;
  // Files (as listed) whose stored bytes are not one state of the file: it
  // changed while it was read (a compressed one changed again while it was
  // read anew). They are in the set; a completed run with any ends with a
  // warning.
  std::vector<std::string> changed;
  // The off-site copy made after the set completed, when the job asked for one.
  std::optional<OffsiteReport> offsite;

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
  // Once the set is complete, the off-site copy: the generation being sent
  // ("" none), its bytes sent of those to send.
  std::string offsite;
  int64_t sent = 0;
  int64_t toSend = 0;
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
  // (archive/Codec.h's zcomp, which hands the file's bytes to
  // options.plainRead as it reads them: the manifest's digest of the file);
  // false when it failed (the codec said why).
  virtual bool compress(const std::string& shortName, const archive::CodecOptions& options) = 0;
  // The figures changed: a good moment to show them.
  virtual void progress(const BackupProgress& p) {}
  // Asked before each record and each file, and handed to the compressor
  // (which asks it before each chunk): once it is requested the run stops
  // there, removes what it wrote (the image, the staged volumes), keeps the
  // last set and ends Cancelled without a message. The process's token (its
  // signals) by default.
  virtual const common::StopToken& stopToken() { return common::processStop(); }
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
  // The sets kept at most (kestor.ini's "keep", kestor-cli backup --keep).
  static constexpr int kMaxKeep = 999;

  BackupEngine(data::Store& store, BackupHost& host);

  // Writes the set. Its number is taken first: the system set number is
  // advanced in CFG (and synced) before any volume is written, so a run that
  // fails or is killed has used its number up. Completed only when the set
  // is whole: every volume written to its end record and synced (with its
  // directory) before the next disk was asked for, the set's manifest
  // (archive/Manifest.h) written and synced beside it (on A: and B: on the
  // last disk: when the last disk has no room left for it and the end record,
  // the set goes on to one more disk), and the set in its place. Only then
  // is it logged: the set's row and its files' rows in one transaction, and
  // after them CFG's last backup date and time and kestor.ini's "Last Date".
  // A run that does not complete logs nothing. A log write that fails leaves
  // the complete set in place, unlogged (report.logged false, a note "set N
  // is on the medium but not in the log"); the next run to the same target
  // logs it from its manifest (LogRecovery.h), as it does a set whose run was
  // killed between installing and logging it. With the job's readBack the set must also read back from
  // the medium as its manifest has it; a set that does not is a failed backup
  // ("Backup Not Readable!"), and a staged one is discarded.
  //
  // With kept generations (the job's keep) the set is written into
  // kStagingDir, nothing is swept, and once whole it is renamed to its own
  // subdirectory of the target, named by the date, time and number of its log
  // row (which names that subdirectory as its destination); then the oldest
  // generations beyond the number kept are removed.
  //
  // The last set survives on a drive other than A: and B:: the new set goes
  // into kStagingDir inside the target and replaces 1.BKP in one step once
  // it is whole; the old set's other volumes go after that. A run that fails
  // or is cancelled removes its own partial volume and leaves the last set as
  // it was. Only where the free space cannot hold both sets (by the job's
  // estimate) is the old set swept first, as on A: and B: (a note says so in
  // an unattended run).
  //
  // A stop asked for through the host's token (a signal, Cancel) is honoured
  // before each file and record and between the compressor's chunks, and
  // once more before a staged set is installed: the run then ends Cancelled
  // as a failed run ends, without a message. Before anything is written the
  // images a killed run left in the data directory are removed
  // (Leftovers.h). A table whose size, time of change or identity differ
  // after it was read is compressed once more, or (stored as it is, or
  // changed again) named in the report's `changed`.
  //
  // With the job's off-site remote, once the set is complete, logged and the
  // generations pruned, every complete set at the target not yet on the
  // remote is copied there and checked (OffsiteCopy.h), the target still
  // locked; the report's `offsite` says how it went, the closing box names
  // it, and a copy that failed leaves the outcome Completed. A set on A: or
  // B: is not copied: unattended, the report says so as a failed copy; in the
  // window nothing is said.
  //
  // The set number is never logged twice: a number the log already holds
  // (the number set back in CFG) is skipped.
  // The table CFG is open again when the run returns, whatever the outcome;
  // its row is the one to show from then on.
  BackupReport run(const BackupJob& job);

  // Whether the last set at the target `drive` (a CFG DRIVE choice) and
  // `path` name is kept until the new one is whole (a drive other than A:
  // and B: with room for both, or no last set to lose); `lastSetThere` says
  // whether there is one. Room for both means free bytes for
  // roomFor(estimate).
  static bool keepsLastSet(platform::FileSystem& fs, const std::string& drive, const std::string& path,
                           int64_t estimate, bool* lastSetThere);
  // The free bytes a new set of `estimate` bytes is staged in: the estimate,
  // a twentieth more (an estimate of compression is no promise) and a
  // megabyte for the records' headers and the manifest.
  static int64_t roomFor(int64_t estimate);

 private:
  // Before anything in the target is looked at or changed: the medium there
  // (a drive marked as a mount point must have one mounted), the target's
  // lock (kLockName; on A: and B: in the data directory), and what a run that
  // was killed left in the staging directory. False when the run must end:
  // the outcome and the box say why. (TargetGuard.cpp)
  bool guardTarget(bool removable, char letter);
  // Takes the lock: in the target, or on A: and B: in the data directory.
  bool lockTarget(bool removable);
  // Ends a run that cannot go on without harm, before anything is written:
  // "Backup Refused!" with `why`.
  void refuse(const std::string& why);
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
  // Logs the sets in the target that a run installed but could not log
  // (LogRecovery.h), with a note for each.
  void logSetsFoundUnlogged();
  // Takes the set's number: the table's next number (passing over numbers
  // the log holds), advanced in the table before anything carries it. False,
  // after saying so, when the table could not be read or written.
  bool reserveSetNumber();
  // The set's row and its files' rows in one transaction, once the set is
  // complete. False, after saying "set N is on the medium but not in the
  // log", when they could not be written: the set stays as it is.
  bool logSet();
  bool storeFile(std::size_t index);
  // Copies `fsize` bytes of `content` (named `name`) into data records; with
  // `hashAs` they are the bytes of that file for the manifest too.
  bool copyContent(platform::File& content, const std::string& name, int32_t fsize, const std::string& hashAs);
  bool changeVolume();
  // The volume just closed (number volume_, in `dir`): its digest goes into
  // the manifest, and on A: and B: it is read back when the job asks.
  bool volumeClosed(const std::string& dir);
  // On A: and B:, before the end record: room for it and the manifest on the
  // disk, or the set goes on to the next disk.
  bool roomForManifest();
  bool writeManifestFile();
  bool readBackSet();
  bool readBackFailed(const std::string& what);
  void pruneGenerations();
  // The off-site copy of the complete sets (the job's offsite), into the
  // report; the target is still locked.
  void copyOffsite();
  void count();
  bool wrote(const common::Status& st);
  bool wrote(const common::Status& st, const std::string& file);
  // `path` with the host path it stands for, where that differs.
  std::string shownPath(const std::string& path);
  void contentFailure(const std::string& name, const common::Status& st);
  // Whether the host asked the run to stop; the outcome is then Cancelled.
  bool stopRequested();
  void removeImage();
  void restoreDirectory();
  // The table CFG open again and its row (nothing when it could not be
  // opened or read).
  std::optional<data::CFGRecord> reopenCfg();
  // Ends the run without completing: files closed, the staged volumes and
  // the image removed, the current directory restored, CFG reopened. The set
  // number reserved stays used; nothing is logged.
  void endEngine();
  void cfgSaveError();

  data::Store& store_;
  BackupHost& host_;
  const BackupJob* job_ = nullptr;
  BackupReport report_;
  BackupProgress progress_;

  std::unique_ptr<platform::FileHold> lock_;  // the target's lock, held for the whole run
  std::string stagingProblem_; // why the new set cannot be staged, "" when it can
  std::string savedDir_;       // the data directory, restored on every way out
  std::string drive_;          // the job's drive, as CFG DRIVE holds a choice
  std::string target_;         // target directory
  std::string writeDir_;       // where volumes are written: target_ or the staging directory
  bool keepOld_ = false;       // the new set is staged; the last set stays until it is whole
  bool removable_ = false;     // drive A: or B:
  bool generations_ = false;   // each set in its own subdirectory (the job's keep)
  std::string generation_;     // that subdirectory's name
  int32_t rowDate_ = 0;        // the date and time of the set's log row (taken with its number)
  int32_t rowTime_ = 0;
  std::vector<data::DMROGIRecord> items_;  // the stored files' log rows, written once the set is complete
  std::optional<archive::ManifestBuilder> manifest_;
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

// What a report says of its files that changed while they were read:
// "Stored as read, not as one state of the file: STOCK.TPS (changed while it
// was being backed up)".
std::string changedText(const std::vector<std::string>& names);

// The exit code of a backup report (common/ExitCodes.h): 0 completed, 1
// completed but not logged, with a file that changed while it was read, or
// with an off-site copy that failed, 2 failed (or the off-site copy found
// damage), 3 cancelled.
int exitCodeOf(const BackupReport& report);

}  // namespace kestor::backup
