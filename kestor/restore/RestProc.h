#pragma once
// RestProc: the restore engine and its progress window "Restoring Data".
//
// It opens volume 1 on the source (CFG:DRIVE, GLO:PATH), checks its first
// record (volume order, backup identity, set number, writer version,
// compression method), then reads the set record by record in slices driven
// by the window's timer, so the window stays responsive: each stored file is
// written back to where it came from or to the other location, compressed
// entries are rebuilt by zucomp in ".\BKP236X7\" and copied to their target,
// and volume changes go through GetNext2. Every ending, normal or not, runs
// the exit steps (CFG read back, normal cursor, DMRSels closed, the log
// reopened, files closed, window closed). There is no closing message on
// success.
//
// Beyond the plain steps the engine keeps the restore inside the place the
// user chose and never leaves half a file at a target:
//  * a stored name that would be written outside the data directory (original
//    location) or a name with a directory part (other location, compressed
//    image and rebuilt names) is refused with "Unsafe File Name!" and the
//    file's data skipped; the restore goes on with the next file;
//  * an uncompressed file is written under a temporary name beside its target
//    ("<target>.BKR") and put in place only once all its bytes are written,
//    in one step (an existing target is copied over); a file that did not
//    complete, or could not be put in place, leaves its target as it was;
//  * records are counted by FSIZE: while a file still lacks bytes the next
//    record is its data, whatever its first bytes spell; a record that cannot
//    be where it is, or a record cut short, ends the restore with "Damaged
//    Backup Set!";
//  * the program's own tables and settings, and the restore's own temporary
//    names, are never restored over (refused as an unsafe name);
//  * a restored file gets the stored date and time of its last write;
//  * every file that was not restored is remembered with the reason, and a
//    restore that went to its end names them in a last message; a set
//    holding no file is restored with nothing to do.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/archive/Codec.h"
#include "kestor/data/Context.h"
#include "kestor/restore/InFile.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

struct RestProcOptions {
  // Records handled per timer event: enough to keep the disk busy, few
  // enough that the window answers between events.
  int recordsPerTick = 64;
  int timerMs = 1;
  archive::CodecOptions codec;
};

class RestProc : public common::Window {
 public:
  static constexpr const char* kProcedure = "RestProc";

  // Controls: labels "PROMPT1" ("Total Bytes Restored"), "PROMPT2" ("This
  // Disk"), "PROMPT3" ("This File"), figures "TOTALBYTES", "DISKBYTES",
  // "FILEBYTES", status line "STATUS".
  explicit RestProc(data::Context& ctx, RestProcOptions options = {});
  ~RestProc() override;

  // Start steps and the checks of the first record.
  void opened() override;
  // Up to recordsPerTick records.
  void timer() override;
  // The window has no button and Esc does nothing: a restore is not
  // interrupted from here.
  void closeRequested() override {}

  // The ending the restore came to.
  bool endedNormally() const { return normalEnd_; }

  // The files that were not restored, and why.
  struct NotRestored {
    std::string name;
    std::string why;
  };
  const std::vector<NotRestored>& notRestored() const { return notRestored_; }

 private:
  enum class Where { First, InsideVolume, NewVolume };
  enum class Location { AfterLastRecord, AtVolumeChange };

  bool start();
  bool checkFirstRecord();
  bool setupFile(Where where);
  bool decideRestore(const archive::FHEAD& head);
  bool safeTarget(const archive::FHEAD& head);
  bool createOutput(Where where);
  bool step();
  bool dataRecord(std::size_t bytes);
  bool changeVolume();
  bool finalize(Location location);
  bool installUncompressed();
  bool copyError(const common::Status& st, const std::string& source, const std::string& target,
                 const std::string& location, bool pathLine, bool tempLines);
  void closeOutput();
  void cannotCreate(const common::Status& st);
  void damaged(const std::string& what, int64_t pos);
  // The file in progress is not restored, for `why` (remembered once per file).
  void notRestored(const std::string& why);
  // The stored date and time given to a restored file (a failure is no loss).
  void stamp(const std::string& target);
  // The directory the restored files go below: the data directory, or the
  // other location.
  std::string targetBase() const;
  // Makes the bytes of the file `path` durable.
  common::Status syncFile(const std::string& path);
  // Copies `source` over `target` on another drive without following a link
  // at the target's name.
  common::Status copyOver(const std::string& source, const std::string& target);
  void redraw();
  void end();

  data::Context& ctx_;
  RestProcOptions options_;
  InFile in_;
  bool running_ = false;   // the record loop is on
  bool inside_ = false;    // a timer event is being handled
  bool ended_ = false;
  bool normalEnd_ = false;

  int32_t disk_ = 1;
  int64_t pos_ = 1;
  int64_t working_ = 0;     // working set number
  int32_t firstSet_ = -1;   // set number of volume 1 of the set being read
  std::string lastHeaderName_;  // FNAME of the last header read
  std::vector<NotRestored> notRestored_;
  bool failedThisFile_ = false;
  int32_t fileDate_ = 0, fileTime_ = 0;  // FDATE, FTIME of the file in progress
  std::string curDir_;      // short, upper case, ending in "\"

  // The file in progress.
  std::string storedName_;  // FNAME, trailing blanks removed
  std::string outputName_;  // the file the data goes to, as messages name it
  std::string writePath_;   // where the bytes are written (outputName_ or its temporary)
  std::string baseName_, nameWithExt_;  // of a compressed entry, upper case
  std::string destDir_;     // directory part of the stored name (finalization)
  int32_t fileSize_ = 0;
  int64_t written_ = 0;     // in steps of 1024
  int64_t remaining_ = 0;   // stored bytes the file still lacks (restored or skipped)
  int64_t bytesOut_ = 0;    // bytes appended to the output
  bool restoring_ = false;
  bool compressed_ = false;
  int method_ = 1;
  bool finalized_ = false;
  bool viaTemp_ = false;
  bool writeFailed_ = false;
  std::unique_ptr<platform::File> out_;

  // Figures of the window.
  int64_t total_ = 0, thisDisk_ = 0, thisFile_ = 0;
};

// Runs RestProc modally.
void restProc(data::Context& ctx, const RestProcOptions& options = {});

}  // namespace kestor::restore
