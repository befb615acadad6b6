#pragma once
// The restore engine: reads a backup set from its source and writes its files
// back where they came from or into another directory, without windows.
// Questions, the next disk and progress go through its host; the "Restoring
// Data" window (RestProc), kestor-cli and tests are hosts.
//
// It opens volume 1 on the source, checks its first record (volume order,
// backup identity, set number, writer version, compression method), then
// reads the set record by record through the archive layer's set reader
// (kestor/archive/SetReader.h: the kinds and counts of the records are its):
// each stored file is written back, the image of a compressed entry inflated
// as its records come (kestor/archive/Codec.h's ImageRebuilder: only the
// file's own bytes are ever written), its chunks on worker threads while the
// calling thread reads on and writes the bytes before them (the output
// gathers them into writes of a megabyte). The workers touch chunk buffers
// and the file's hash only; every read, write, sync, name and message is the
// calling thread's, in the set's order. The reader takes each volume from
// the engine (its VolumeSource), which asks the host for every volume after
// the first; the reader judges each volume offered and the engine says what
// the verdict means to a restore. Every ending, normal or not, runs the exit
// steps (CFG read back, normal cursor, DMRSels closed, the log reopened, files
// closed). There is no closing message on success.
//
// Beyond the plain steps the engine keeps the restore inside the place the
// user chose and never leaves half a file at a target:
//  * a stored name that would be written outside the data directory (original
//    location) or a name with a directory part (other location, and the short
//    name of a compressed entry) is refused with "Unsafe File Name!" and the
//    file's data skipped; the restore goes on with the next file;
//  * a file with content, compressed or not, is written to a temporary beside
//    its target through the descriptor that made it, synced, and put in place
//    only once all its bytes are written, in one step (an existing target is
//    replaced, never written through); where the file system makes files
//    without a name (FileSystem::createUnnamed) the temporary has none while
//    it is written and is named "<target>.BKR" only once it is whole, synced
//    and to be put in place; elsewhere it is "<target>.BKR" from the start. A
//    file whose bytes are all written and look whole lands while the next one
//    is read: its sync runs beside (File::startSync), and it takes its name
//    (synced, checked, moved over its target) before the next file ends, the
//    next volume is asked for, or the restore ends, whichever comes first;
//    its messages and its "restored" progress may so come after the next
//    file began. A file that did not complete, or could not be put in place,
//    leaves its target as it was; the directories of the names taken are
//    synced once, when the restore ends;
//  * a damaged image shows the decompressor's own messages ("Input Data
//    Corrupted", ...) as its chunks fail, then "Error Uncompressing Files!",
//    and the restore ends with the target as it was;
//  * a manifest beside volume 1 that is the set's (kestor/archive/Manifest.h:
//    its check line right, not stale) judges every file: the bytes written
//    to the temporary are hashed as they are written (a compressed file's by
//    the workers that inflate them, in order), and a file whose size
//    or SHA-256 differs from the manifest's, or that the manifest does not
//    have in its place, is not put in place (the old target stays) and is
//    named as not restored. The manifest is read a line at a time as the
//    files come (memory stays flat). Without one, files are restored as they
//    read and the report says their content was not checked. On a floppy set
//    the manifest lies on the last disk: it judges the files from there on,
//    and the files restored before it came are named as restored unchecked;
//  * a file the manifest spells otherwise than its stored name (letter case:
//    "Sales.tps" stored as SALES.TPS) takes that spelling where no file of
//    its name exists yet; an existing file keeps its own;
//  * a blank stored name, and a name stored twice in one set (in any letter
//    case), is damage: those entries are refused and named, nothing is
//    written for them;
//  * records are counted by FSIZE: while a file still lacks bytes the next
//    record is its data, whatever its first bytes spell; a record that cannot
//    be where it is, or a record cut short, ends the restore with "Damaged
//    Backup Set!";
//  * the program's own tables and settings, and the temporary names the
//    program writes under, are never restored over (refused as an unsafe
//    name);
//  * a stop asked for through the host's token ends the restore before the
//    next record: the file in progress is left as it was (its temporary
//    removed), the files before it restored (one still landing lands first),
//    the rest untouched; a stop seen as a file's last record is taken leaves
//    that file as it was too; a file
//    passed over has a temporary a killed restore left at its target removed;
//  * a restored file gets the stored date and time of its last write;
//  * every file that was not restored is remembered with the reason, and a
//    restore that went to its end names them in a last message; a set
//    holding no file is restored with nothing to do.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/MessageBox.h"
#include "common/Status.h"
#include "common/Stop.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/Sha256.h"
#include "kestor/archive/SetLock.h"
#include "kestor/archive/SetReader.h"
#include "kestor/data/Store.h"
#include "kestor/restore/NextVolume.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

// What to restore, from where, to where.
struct RestoreJob {
  // The widest directory of the volumes, and of the other location (drive
  // included), that a restore takes; longer ones are cut there.
  static constexpr std::size_t kPathMax = 60;
  static constexpr std::size_t kOtherLocationMax = 80;

  std::string drive;        // "1" (A:), "2" (B:) or a drive letter: where the set is
  std::string path;         // the directory of its volumes on that drive
  // Empty: every file goes back to where it came from (below the data
  // directory, the current directory). Otherwise the directory (ending in
  // "\") every file goes into, under its own name.
  std::string otherLocation;
  // Only the files tagged in DMRSels (untagged rows are skipped; files
  // without a row are restored).
  bool selective = false;
  int compressMethod = 1;   // the method this program reads (GLO:COMPRESSMETHOD)
  std::string backupId;     // the program's backup identity (GLO:BACKUPID)
  // The system's next set number (the table CFG's, as the frame shows it): a
  // set older than the one before it is warned of. Nothing: read from CFG.
  std::optional<int64_t> setNumber;
  // A compressed file that does not rebuild does not end the restore: it is
  // named as not restored and the restore goes on with the next file (runs
  // with nobody to answer). Off: "Error Uncompressing Files!", and the
  // restore ends (the window).
  bool goOnAfterDamage = false;
  // How long a backup writing to the set's directory is waited for; the
  // restore then ends before anything is read ("another backup is writing
  // to this target"). Not on A: and B:, whose disk is one writer's.
  int lockWaitMs = archive::kLockWaitMs;
};

// How a restore ended.
struct RestoreReport {
  bool normalEnd = false;   // the set was read to its end record
  int32_t setNumber = 0;    // SYSID of volume 1 (0: not read)
  int volumes = 0;          // volumes read
  int files = 0;            // files restored whole
  int64_t bytes = 0;        // stored bytes read
  struct NotRestored {
    std::string name;
    std::string why;
  };
  std::vector<NotRestored> notRestored;  // files that were not restored, and why
  // The restore command is to stay off for the rest of this run of the
  // program (a file could not be created in the middle of a volume).
  bool restoreOff = false;
  // The system's next set number as "Bring Set Numbers into Sync?" set it in
  // the table CFG (0: not set).
  int32_t syncedSetNumber = 0;
  // The host asked the restore to stop (RestoreHost::stopToken): the files
  // restored before it are in place, the file in progress was left as it
  // was (its temporary removed), the rest not reached.
  bool cancelled = false;
  // A manifest of the set judged every file restored; false: the files'
  // content was not checked (no manifest beside the set, or not this set's).
  bool contentChecked = false;
  // Files restored before the set's manifest was at hand (a floppy set keeps
  // it on its last disk): their content was not checked.
  std::vector<std::string> unchecked;

  bool complete() const { return normalEnd && notRestored.empty(); }
};

// Where a restore stands.
struct RestoreProgress {
  // Figures: the byte counts moved on. File: a file begins (`file`). Volume:
  // the next volume is open. Restored: `file` is whole at its target.
  enum class Event { Figures, File, Volume, Restored };
  int64_t total = 0;        // bytes restored in all
  int64_t thisDisk = 0;     // from the current volume
  int64_t thisFile = 0;     // of the current file
  std::string file;         // the file being restored
  // Bytes of the set's volumes read so far, 1024 a record, whether the
  // record's file is restored or passed over (against the volumes' sizes,
  // how far the restore has come).
  int64_t read = 0;
};

class RestoreHost {
 public:
  virtual ~RestoreHost() = default;
  virtual int ask(const common::MessageBox& box) = 0;
  // Volume `disk` is wanted. The host asks for its disk (a window, the
  // console) and, each time the person says it is in, calls `tryIt` with its
  // way of asking ("Incorrect Set?"): the engine opens the volume and the set
  // reader judges it. Refused is said with incorrectDiskBox (NextVolume.h)
  // and the disk asked for again; Declined asks again; Taken ends the asking.
  // True once a volume was taken; false when the person abandoned the
  // restore.
  virtual bool nextVolume(int32_t disk, const VolumeTrial& tryIt) = 0;
  // The help on bringing set numbers into sync.
  virtual void syncHelp() {}
  virtual void progress(const RestoreProgress& p, RestoreProgress::Event what) {}
  virtual void busy(bool on) {}
  // Asked before each record: once it is requested the restore stops there,
  // removes the temporary of the file in progress (its target stays as it
  // was) and ends cancelled, without a message. The process's token (its
  // signals) by default.
  virtual const common::StopToken& stopToken() { return common::processStop(); }
};

class RestoreEngine : private archive::SetVisitor, private archive::VolumeSource {
 public:
  // `codec`: the threads that inflate the images of compressed entries.
  RestoreEngine(data::Store& store, RestoreHost& host, archive::CodecOptions codec = {});
  ~RestoreEngine();

  // The start steps and the checks of the first record. False when the
  // restore already ended (refused, cancelled, or a set with no file).
  bool start(const RestoreJob& job);
  // Handles up to `records` records; false once the restore has ended.
  bool step(int records);
  // start(), then step() to the end.
  RestoreReport run(const RestoreJob& job);

  bool ended() const { return ended_; }
  const RestoreReport& report() const { return report_; }

 private:
  enum class Where { First, InsideVolume, NewVolume };
  enum class Location { AfterLastRecord, AtVolumeChange };
  // Where a compressed entry goes, as the program locations of a failed move
  // tell it: another location; its own directory, not the current one; the
  // current directory under its long name; the current directory under the
  // name it was compressed with.
  enum class Placement { Other, OwnDirectory, LongName, ShortName };
  struct Rebuild;
  // What the engine knows of one file from its header to its settling. One
  // is kept aside while a file lands (land()).
  struct FileState {
    std::string lastHeaderName;  // FNAME of the last header read
    bool failedThisFile = false;
    bool countedThisFile = false;        // the file is counted as restored
    int32_t fileDate = 0, fileTime = 0;  // FDATE, FTIME
    std::string storedName;              // FNAME, trailing blanks removed
    std::string outputName;              // the file's target, as messages name it
    std::string writePath;               // where the bytes are written (outputName or its temporary)
    std::string baseName, nameWithExt;   // of a compressed entry, upper case
    std::string destDir;                 // directory part of the stored name (compressed entries)
    Placement placement = Placement::ShortName;
    int32_t fileSize = 0;
    int64_t written = 0;   // in steps of 1024
    int64_t bytesOut = 0;  // stored bytes taken: appended to the output, or fed to the rebuild
    bool restoring = false;
    bool compressed = false;
    int method = 1;
    bool finalized = false;
    bool viaTemp = false;
    bool named = true;  // the temporary has its name (not while one made without a name is written)
    bool writeFailed = false;
    bool imageDamaged = false;                    // the image of the compressed entry failed
    std::optional<archive::Manifest::File> want;  // the manifest's entry for the file
    archive::Sha256 hash;                         // of the bytes written for the file
    std::optional<bool> verdict;                  // the manifest's, once judged
    int64_t plainOut = 0;                         // bytes written for the file
    std::string progressFile;                     // aside: the progress's file name while it was in hand
    std::unique_ptr<platform::File> out;
    std::optional<platform::FileId> outId;  // of out, once closed: the file to be put in place
    // The file to be put in place, held open by a second descriptor from its
    // sync until it was found at its target's name: while it is open no other
    // file can take its identity.
    std::unique_ptr<platform::File> pin;
    std::unique_ptr<Rebuild> rebuild;  // the compressed entry's
  };

  // Takes one record of the set; false once the restore has ended.
  bool takeRecord();
  // What stopped the set reader, said as the restore says it.
  void readFault(const common::Status& st);
  // The status a visitor or the gate returns once the restore has ended.
  static common::Status stopped();
  // VolumeSource: volume 1 from the source, the next ones through the host.
  common::Status take(int number, archive::VolumeJudge& judge) override;
  // SetVisitor
  common::Status volume(int number, const archive::FHEAD& first) override;
  common::Status file(const archive::FHEAD& head) override;
  common::Status content(const char* data, std::size_t n) override;

  bool openFirstVolume(archive::VolumeJudge& judge);
  bool checkFirstRecord(const archive::FHEAD& head);
  bool setupFile(Where where, const archive::FHEAD& head);
  bool decideRestore(const archive::FHEAD& head);
  // The temporary a killed restore left for a file passed over; true.
  bool removeLeftover(const archive::FHEAD& head);
  bool safeTarget(const archive::FHEAD& head);
  bool createOutput(Where where);
  bool dataRecord(const char* data, std::size_t n);
  bool finalize(Location location);
  // The file in progress, synced (`synced`: how its sync went), takes its
  // target's name if it is whole, or is named as not restored. False once
  // the restore has ended.
  bool settle(common::Status synced, Location location);
  // Exchanges the file in progress with `other` (what the engine knows of a
  // file from its header to its settling).
  void swapFile(FileState& other);
  // The landing file, if any, is waited for and settled. False once the
  // restore has ended.
  bool land();
  bool installUncompressed();
  bool installCompressed(Location location);
  // Where the compressed entry in progress goes (file_.outputName, file_.destDir, file_.placement).
  void placeCompressed();
  // A fault of the image being inflated, or of writing its bytes.
  void imageFault(const archive::CodecError& error);
  // A write to the output failed: said at once, and the file is not restored.
  void writeError(const common::Status& st);
  bool copyError(const common::Status& st, const std::string& source, const std::string& target,
                 const std::string& location, bool pathLine, bool tempLines);
  void closeOutput();
  // The file's bytes as written to its output (hashed for the manifest).
  void wrote(const char* data, std::size_t n);
  // Whether the bytes of the file in progress are hashed (for a manifest at
  // hand, or one a later disk may bring).
  bool hashing() const;
  // The file in progress as the manifest has it: true when there is no
  // manifest, or its name, size and SHA-256 match.
  bool asManifestSays();
  // Whether the file just written is whole (every byte written, its image
  // sound) and as the manifest says: the only kind put in place.
  bool whole();
  // Removes the file in progress's temporary, when it has a name.
  void dropTemporary();
  // Takes the manifest beside the volume `volumeName` when it is the set's
  // (`set`, `stamp`): the files met before it are passed over in it, and the
  // file in progress is judged by its entry.
  void loadManifest(const std::string& volumeName, int32_t set, const archive::RunStamp& stamp);
  // The manifest's entry for the next file (nothing when it has none).
  std::optional<archive::Manifest::File> manifestFile();
  // The target's last part spelled as the manifest has it (letter case only).
  void respell();
  // The stored name of the file in progress is damage (blank, or stored
  // before): refused and named. False when the name is good.
  bool badStoredName();
  // The file in progress is refused for `why` with nothing written.
  void refuse(const std::string& why);
  void cannotCreate(const common::Status& st);
  void damaged(const std::string& what, int64_t pos);
  // The file in progress is not restored, for `why` (remembered once per file).
  void notRestored(const std::string& why);
  // The file in progress is whole at its target.
  void restored();
  // The complete file written takes its target's name.
  common::Status moveIntoPlace();
  // The file in progress took its target's name (stamped, restored, its
  // directory to be synced at the end).
  void inPlace();
  // The stored date and time given to a restored file (a failure is no loss).
  void stamp(const std::string& target);
  // The directory the restored files go below: the data directory, or the
  // other location.
  std::string targetBase() const;
  // Every file goes to the job's other location.
  bool elsewhere() const { return !job_.otherLocation.empty(); }
  // The system's next set number as the table CFG holds it (0: unreadable).
  int64_t tableSetNumber();
  void redraw();
  void end();

  data::Store& store_;
  RestoreHost& host_;
  archive::CodecOptions codec_;
  // The job as taken: its drive, path and other location (without trailing
  // blanks) cut to their widths.
  RestoreJob job_;
  RestoreReport report_;
  RestoreProgress progress_;
  std::string volumeFile_;  // the volume being read (its name is in the messages)
  std::unique_ptr<archive::SetReader> reader_;
  // The shared lock of the set's directory, held while the set is read.
  std::unique_ptr<platform::FileHold> lock_;
  int lockWaitMs_ = archive::kLockWaitMs;
  Where where_ = Where::First;  // of the next record the reader gives
  bool running_ = false;   // the record loop is on
  bool ended_ = false;

  int32_t disk_ = 1;
  int64_t working_ = 0;     // working set number
  int32_t firstSet_ = -1;   // set number of volume 1 of the set being read
  std::string curDir_;      // short, upper case, ending in "\"
  std::vector<std::string> changedDirs_;  // directories whose names changed, synced at the end

  bool goOnAfterDamage_ = false;
  std::unique_ptr<archive::ManifestReader> manifest_;  // the set's, when at hand
  std::string manifestFault_;  // why the manifest could not be read on (every later file is refused)
  bool floppy_ = false;        // the set is read from A: or B: (its manifest on its last disk)
  archive::RunStamp stamp_;    // of volume 1's first record
  std::vector<std::string> uncheckedSoFar_;  // restored while no manifest was at hand (floppy)
  std::size_t fileIndex_ = 0;                // headers read so far
  std::unordered_set<std::string> names_;      // stored names met, upper case
  // The file in progress.
  FileState file_;
  // A file whose bytes are all written and look whole, syncing while the
  // next one is read, inflated and written: settled before the next file's
  // own end, a volume change or the restore's end, whichever comes first.
  std::unique_ptr<FileState> landing_;
};

}  // namespace kestor::restore
