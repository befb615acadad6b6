#include "kestor/backup/BackupEngine.h"

#include <algorithm>
#include <climits>

#include "common/Answers.h"
#include "common/DateTime.h"
#include "common/FixedText.h"
#include "kestor/archive/Codec.h"
#include "kestor/backup/DeleteBkpFiles.h"
#include "common/ExitCodes.h"
#include "kestor/backup/Generations.h"
#include "kestor/backup/LogRecovery.h"
#include "kestor/backup/Leftovers.h"
#include "kestor/backup/Target.h"
#include "kestor/backup/TargetGuard.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/System.h"

namespace kestor::backup {

using common::Icon;
using common::MessageBox;

namespace {

const char* kCannotCreateDir =
    ":This directory could not be created.  Please check you have used a valid drive and "
    "directory name (max of 8 characters for directory name).";

common::Status tooLarge() {
  return common::Status::error(platform::err::InvalidData, "File Over 2 GB: Too Large For A Backup Set");
}

// The first thing a check of a set found wrong, in words.
std::string firstDamage(const archive::SetCheckReport& r) {
  for (const archive::VolumeCheck& v : r.volumes)
    if (v.kind != archive::VolumeCheck::Ok) return "volume " + std::to_string(v.number) + ": " + v.why;
  for (const archive::FileCheck& f : r.files)
    if (f.kind != archive::FileCheck::Ok) return f.name + ": " + f.why;
  if (!r.set.isOk()) return r.set.text();
  if (r.stale) return "the set does not match its manifest";
  return "";
}

}  // namespace

std::string changedText(const std::vector<std::string>& names) {
  std::vector<std::string> each;
  for (const std::string& n : names) each.push_back(n + " (changed while it was being backed up)");
  return "Stored as read, not as one state of the file: " + common::nameList(each);
}

// ---------------------------------------------------------------------------
// The run.

BackupEngine::BackupEngine(data::Store& store, BackupHost& host) : store_(store), host_(host) {}

int exitCodeOf(const BackupReport& report) {
  switch (report.outcome) {
    case BackupReport::Outcome::Completed: {
      const int code = report.logged && report.changed.empty() ? common::exitcode::Done : common::exitcode::Warnings;
      return report.offsite ? withOffsite(code, *report.offsite) : code;
    }
    case BackupReport::Outcome::Cancelled: return common::exitcode::Cancelled;
    case BackupReport::Outcome::Failed: break;
  }
  return common::exitcode::Failed;
}

BackupReport BackupEngine::run(const BackupJob& job) {
  platform::FileSystem& fs = store_.fs;
  job_ = &job;
  report_ = BackupReport{};
  progress_ = BackupProgress{};
  for (const data::FileListEntry& entry : job.files) progress_.toDo += entry.FSIZE;
  filesDone_ = 0;
  written_.clear();
  image_.clear();
  cfgClosed_ = false;
  manifest_.reset();
  generation_.clear();
  // The target's lock goes however the run ends.
  struct Unlock {
    std::unique_ptr<platform::FileHold>& lock;
    ~Unlock() { lock.reset(); }
  } unlock{lock_};
  keepOld_ = false;
  stagingProblem_.clear();
  items_.clear();

  host_.busy(true);
  volume_ = 1;
  savedDir_ = fs.currentDir();
  // Read while the data directory, which holds kestor.ini, is current.
  const std::string askedLevel = !job.level.empty() ? job.level : store_.settings.get("level");
  // The job's drive, as CFG DRIVE holds a choice.
  drive_ = common::cut(job.drive, data::len::CFG_DRIVE);
  target_ = targetDirectory(drive_, job.path);
  report_.target = target_;
  report_.sourceBytes = job.logTotal;
  const bool removable = isRemovableChoice(drive_);
  removable_ = removable;
  const char letter = targetDriveLetter(drive_);
  stamp_.SYSID = 0;  // reserved once the checks are passed, before the first volume
  stamp_.COMPRESSIONTYPE = job.compressMethod;
  stamp_.BKPID = job.stampId;
  generations_ = job.keep > 0 && !removable;
  if (job.keep > 0 && removable)
    report_.notes.push_back("no generations are kept on drive A: or B: (the old-volume sweep there reaches two "
                            "levels down): the new set replaces the last one");
  writeDir_ = target_;
  // A letter with no directory behind it: said in plain words, not as a
  // missing disk or a directory that cannot be made.
  if (fs.driveType(letter) == platform::DriveType::NotReady) {
    host_.ask(MessageBox::of(common::BoxId::DriveNotMapped, platform::unmappedDriveText(letter), "Drive Not Mapped!",
                             Icon::Stop, common::OK));
    endEngine();
    return report_;
  }
  if (!guardTarget(removable, letter)) {
    endEngine();
    return report_;
  }
  bool lastSetThere = false;
  // Kept generations: the new set is staged and never replaces another.
  keepOld_ = generations_ || keepsLastSet(fs, drive_, job.path, job.estimate, &lastSetThere);
  // Where the new set cannot be staged, the last set is not swept to make do.
  if (keepOld_ && !stagingProblem_.empty()) {
    keepOld_ = false;
    refuse(stagingProblem_);
    endEngine();
    return report_;
  }
  if (!keepOld_ && !removable && lastSetThere && job.unattended) {
    report_.notes.push_back("not enough free space for the new set beside the last one: the last "
                            "set in " + target_ + " was deleted before the new one was written");
  }
  // A set a run installed but could not log is logged now, before anything
  // in the target changes.
  if (!removable) logSetsFoundUnlogged();
  // A disk in the floppy drive.
  if (removable && !checkDisk(letter)) {
    report_.outcome = BackupReport::Outcome::Cancelled;
    endEngine();
    return report_;
  }
  // Old volumes removed; enough free space.
  if (!prepareTarget(removable, letter)) {
    endEngine();
    return report_;
  }
  report_.level = compressionLevel(askedLevel, removable, freeEstimate_);
  // Images a killed run left beside their tables in the data directory.
  restoreDirectory();
  (void)removeLeftoverImages(fs);
  if (stopRequested()) {
    endEngine();
    return report_;
  }
  host_.busy(true);
  store_.cfg.close();
  cfgClosed_ = true;
  progress_.writing = true;
  host_.progress(progress_);
  if (!common::isBlank(job.path) && !ensureDirectory(letter)) {
    endEngine();
    return report_;
  }
  // A target made just now is locked before anything is written to it.
  if (!lock_ && !lockTarget(removable)) {
    endEngine();
    return report_;
  }
  // The new set beside the last one, in the staging directory.
  if (keepOld_ && !prepareStaging()) {
    if (generations_) {
      // A generation is never written where a half-made set would pass for one.
      const std::string dir = target_ + kStagingDir;
      host_.ask(MessageBox::of(common::BoxId::CreateDirectoryError, dir + kCannotCreateDir, "Error creating directory!",
                               Icon::Stop, common::Abort));
      endEngine();
      return report_;
    }
    keepOld_ = false;
    refuse(stagingProblem_);
    endEngine();
    return report_;
  }
  // A link at the names the set is written under is removed, never written
  // through.
  (void)removeLinkAt(fs, archive::volumeName(writeDir_, 1));
  (void)removeLinkAt(fs, archive::manifestPath(writeDir_));
  // The set's number, taken for good before any volume carries it.
  if (!reserveSetNumber()) {
    endEngine();
    return report_;
  }
  // Every file of the set is made from the target directory down, never
  // through a link swapped in for the staging directory meanwhile.
  auto created = archive::VolumeWriter::create(fs, archive::volumeName(writeDir_, 1), target_);
  if (!created) {
    host_.ask(MessageBox::of(common::BoxId::VolumeCreateError,
                             "Cannot Create File: " + shownPath(archive::volumeName(writeDir_, 1)),
                             "Error Creating File!", Icon::None, common::Cancel));
    endEngine();
    return report_;
  }
  out_ = std::move(created.value());
  report_.volumes = 1;
  progress_.thisVolume = 0;
  manifest_.emplace(fs, stamp_.SYSID);
  // The files' log rows are gathered here and written with the set's row
  // once the set is complete.
  bool stored = true;
  for (std::size_t i = 0; stored && i < job.files.size(); ++i) {
    stored = storeFile(i);
    if (stored) ++report_.files;
  }
  if (!stored) {
    endEngine();
    return report_;
  }
  // The last disk keeps room for the end record and the manifest.
  if (removable && !roomForManifest()) {
    endEngine();
    return report_;
  }
  // The end record; the set is whole only once the volume holding it is
  // synced and closed without error, and its directory synced.
  const archive::FHEAD end =
      archive::makeEnd(stamp_, static_cast<int16_t>(volume_), common::today(), common::now());
  common::Status endWritten = appendHead(end);
  common::Status closed = out_.close();
  if (closed.isOk()) closed = fs.syncDir(writeDir_);
  if (!endWritten.isOk() || !closed.isOk()) {
    host_.ask(MessageBox::plain(common::BoxId::EndRecordError, "error adding EOF - incomplete backup"));
    endEngine();
    return report_;
  }
  // The manifest beside the set, then (when asked) the set read back from the
  // medium, before it takes its place and counts as complete.
  if (!volumeClosed(writeDir_) || !writeManifestFile() || (job.readBack && !readBackSet())) {
    endEngine();
    return report_;
  }
  report_.readBack = job.readBack;
  // A stop asked for while the set was closed and read back: the last set
  // stays as it is.
  if (keepOld_ && stopRequested()) {
    endEngine();
    return report_;
  }
  // The whole set takes the place of the last one.
  if (keepOld_ && !installSet()) {
    endEngine();
    return report_;
  }
  report_.setDirectory = writeDir_;
  restoreDirectory();
  report_.outcome = BackupReport::Outcome::Completed;
  // The set is whole and in its place: now it goes into the log, and only
  // a set in the log counts as the last backup.
  if (logSet()) {
    const int32_t date = common::today();
    const int32_t time = common::now();
    std::optional<data::CFGRecord> row = reopenCfg();
    bool saved = row.has_value();
    if (saved) {
      row->setSetNumber(std::max(row->setNumber(), stamp_.SYSID + 1));
      row->LASTDATE = date;
      row->LASTTIME = time;
      saved = store_.cfg.update(*row).isOk();
    }
    if (!saved) cfgSaveError();
    store_.settings.putLast(date, time);
  } else {
    (void)reopenCfg();
  }
  if (job.readBack) report_.notes.push_back("the set was read back from the medium: every volume and file as written");
  if (generations_) pruneGenerations();
  // Off-site, once the set is complete and logged, the target still locked.
  // A person who chose floppies in the window has the disks in hand; a run
  // nobody watches is told that its set on them is not off-site.
  if (!job.offsite.remote.empty() && !(removable_ && !job.unattended)) copyOffsite();
  host_.busy(false);
  if (!job.unattended) {
    host_.play("TADA.WAV");
    std::string text = "The Backup Process has successfully completed";
    if (!job.leftOutEmpty.empty()) text += "||Left out: " + common::nameList(job.leftOutEmpty);
    if (!report_.changed.empty()) text += "||" + changedText(report_.changed);
    const bool offsiteFailed = report_.offsite && report_.offsite->failed();
    if (report_.offsite) text += "||" + offsiteBoxText(*report_.offsite);
    host_.ask(MessageBox::of(common::BoxId::BackupCompleted, text, "Backup Completed",
                             offsiteFailed ? Icon::Exclamation : Icon::Information, common::OK));
  }
  return report_;
}

void BackupEngine::copyOffsite() {
  progress_.offsite.clear();
  report_.offsite = backup::copyOffsite(
      store_.fs, job_->offsite, target_, generations_, removable_,
      platform::joinPath(savedDir_, offsite::kRecordFile),
      [this](const std::string& generation, int64_t sent, int64_t toSend) {
        progress_.offsite = generation;
        progress_.sent = sent;
        progress_.toSend = toSend;
        host_.progress(progress_);
      });
  progress_.offsite.clear();
}

void BackupEngine::restoreDirectory() {
  if (!savedDir_.empty()) store_.fs.setCurrentDir(savedDir_);
}

void BackupEngine::cfgSaveError() {
  host_.ask(MessageBox::plain(common::BoxId::CfgSaveError, "Error saving CFG.TPS - BACKOK"));
}

bool BackupEngine::checkDisk(char letter) {
  platform::FileSystem& fs = store_.fs;
  const std::string drive(1, letter);
  bool ok = true;
  {
    platform::CriticalErrorsOff quiet;
    while (!fs.setCurrentDir(drive + ":\\").isOk()) {
      const int answer = host_.ask(MessageBox::of(
          common::BoxId::DriveNotReady, "Please check there is a formatted disk in floppy drive " + drive + ":",
          "Error reading Drive " + drive + ":", Icon::Exclamation, common::Retry | common::Cancel));
      if (answer != common::Retry) {
        ok = false;
        break;
      }
    }
  }
  restoreDirectory();
  return ok;
}

bool BackupEngine::prepareTarget(bool removable, char letter) {
  for (;;) {
    if (!keepOld_) DeleteBkpFiles(store_.fs, drive_, job_->path, 0);
    if (!removable) {
      freeEstimate_ = kUnlimitedFree;
      return true;
    }
    const int64_t free = store_.fs.freeBytes(letter);
    if (free >= kVolumeMargin) {
      freeEstimate_ = free;
      return true;
    }
    MessageBox ask =
        free > 0 ? MessageBox::of(common::BoxId::DiskFull, "This disk does not have enough free space.", "Disk Full",
                                  Icon::Exclamation, common::OK | common::Cancel)
                 : MessageBox::of(common::BoxId::DiskFullOrNoDisk,
                                  " This disk does not have enough free space.|Or no disk has been "
                                  "inserted in the drive.",
                                  "Disk Full or No Disk Inserted!", Icon::Exclamation, common::OK | common::Cancel);
    ask.defaultButton = common::OK;
    if (host_.ask(ask) != common::OK) return false;
  }
}

bool BackupEngine::ensureDirectory(char letter) {
  platform::FileSystem& fs = store_.fs;
  bool ok = true;
  if (!fs.setCurrentDir(target_).isOk()) {
    bool create = job_->unattended;
    if (!create) {
      create = host_.ask(MessageBox::of(
                   common::BoxId::DirectoryNotFound,
                   "Directory :  " + target_ + " " + " was not found. Do you want to create this directory?",
                   "Directory Not Found!", Icon::Question, common::Yes | common::No)) == common::Yes;
    }
    if (create) {
      // One level, on the target drive itself (named in full, so that a drive
      // that cannot be reached never sends the directory to another one).
      const std::string dir = directoryToCreate(target_);
      if (!fs.makeDir(std::string(1, letter) + ":" + dir).isOk()) {
        host_.ask(MessageBox::of(common::BoxId::CreateDirectoryError, dir + kCannotCreateDir,
                                 "Error creating directory!", Icon::Stop, common::Abort));
        ok = false;
      }
    } else {
      ok = false;
    }
  }
  restoreDirectory();
  return ok;
}

void BackupEngine::logSetsFoundUnlogged() {
  // The log is open while the frame runs, unless an earlier restore could not
  // open it again at its end: then it is opened here, as CFG is at the end.
  if (!store_.log.isOpen() && !store_.log.open().isOk()) return;
  for (std::string& note : logUnloggedSets(store_.fs, store_.log, target_, kVersion))
    report_.notes.push_back(std::move(note));
}

bool BackupEngine::reserveSetNumber() {
  if (!store_.log.isOpen()) (void)store_.log.open();
  // The number is advanced in the table (its commit synced) before the set
  // is begun: a run that is killed later has used its number up, and no two
  // sets, whole or not, ever carry one number. A number the log already
  // holds (the table's number set back by hand, or by a restore that brought
  // the numbers into line) is passed over.
  common::Status st = (!cfgClosed_ && store_.cfg.isOpen()) ? common::Status::ok() : store_.cfg.open();
  if (st.isOk()) cfgClosed_ = false;
  auto row = st.isOk() ? store_.cfg.first() : common::Result<data::CFGRecord>(st);
  if (row) {
    const int32_t number = firstUnloggedSetNumber(row.value().setNumber());
    data::CFGRecord reserved = row.value();
    reserved.setSetNumber(number + 1);
    st = number < INT32_MAX ? store_.cfg.update(reserved)
                            : common::Status::error(platform::err::InvalidData, "no set number is left");
    if (st.isOk()) {
      stamp_.SYSID = number;
      report_.setNumber = number;
    }
  }
  store_.cfg.close();  // closed while the set is written, as before
  cfgClosed_ = true;
  if (!row || !st.isOk()) {
    cfgSaveError();
    return false;
  }
  rowDate_ = common::today();
  rowTime_ = common::now();
  // A kept generation is named by the date, time and number of its set's row.
  if (generations_) generation_ = generationName(rowDate_, rowTime_, stamp_.SYSID);
  return true;
}

bool BackupEngine::logSet() {
  LoggedSet rows;
  data::DMROGMRecord& row = rows.set;
  row.SETID = stamp_.SYSID;
  row.DATE = rowDate_;
  row.TIME = rowTime_;
  row.VERSION = kVersion;
  row.TOTALFILES = static_cast<int32_t>(job_->files.size());
  row.TOTALBYTES = job_->logTotal;
  row.TOTALDISKS = static_cast<int16_t>(volume_);
  row.DESTINATION = common::cut(common::upper(writeDir_), data::len::DMR1_DESTINATION);
  rows.items = std::move(items_);
  items_.clear();
  common::Status st = store_.log.isOpen() ? common::Status::ok() : store_.log.open();
  if (st.isOk()) st = addLoggedSet(store_.log, rows);
  if (st.isOk()) {
    report_.logged = true;
    return true;
  }
  // The set stays: it is whole and in its place, and the next backup (or
  // kestor-cli list) finds it by its manifest and logs it.
  const std::string what = "set " + std::to_string(stamp_.SYSID) + " is on the medium but not in the log";
  report_.notes.push_back(what + " (" + st.text() + ")");
  host_.ask(MessageBox::of(common::BoxId::LogAddError, what + ": " + st.text(), "Error adding to log file!", Icon::Stop,
                           common::Abort));
  return false;
}

void BackupEngine::count() {
  progress_.thisVolume += archive::kRecordSize;
  progress_.total += archive::kRecordSize;
  report_.bytes = progress_.total;
  freeEstimate_ -= archive::kRecordSize;
  if (progress_.total % 2048 == 0) host_.progress(progress_);
}

bool BackupEngine::wrote(const common::Status& st) {
  // The volume being written: in the staging directory while the set is
  // staged.
  return wrote(st, archive::volumeName(writeDir_, volume_));
}

bool BackupEngine::wrote(const common::Status& st, const std::string& file) {
  if (st.isOk()) return true;
  // A volume that could not be written is no backup: say so and stop.
  host_.ask(MessageBox::of(common::BoxId::VolumeWriteError, "Cannot Write File: " + shownPath(file),
                           "Error Writing File! " + st.text(), Icon::None, common::Cancel));
  return false;
}

std::string BackupEngine::shownPath(const std::string& path) {
  auto host = store_.fs.hostPath(path);
  if (!host || host.value() == path) return path;
  return path + " (" + host.value() + ")";
}

void BackupEngine::contentFailure(const std::string& name, const common::Status& st) {
  host_.ask(MessageBox::of(common::BoxId::SourceReadError, "Cannot Read File: " + name,
                           "Error Reading File! " + st.text(), Icon::None, common::Cancel));
}

bool BackupEngine::stopRequested() {
  if (!host_.stopToken().requested()) return false;
  report_.outcome = BackupReport::Outcome::Cancelled;
  return true;
}

void BackupEngine::removeImage() {
  if (image_.empty()) return;
  store_.fs.remove(image_);
  image_.clear();
}

bool BackupEngine::storeFile(std::size_t index) {
  platform::FileSystem& fs = store_.fs;
  const data::FileListEntry& entry = job_->files[index];
  const std::string fname(common::rtrim(entry.FNAME));
  const bool compressed = entry.COMPRESS == 1;
  if (stopRequested()) return false;
  progress_.file = fname;
  progress_.fileSize = entry.FSIZE;
  progress_.done = filesDone_;
  countCopied_ = !compressed;
  host_.progress(progress_);
  // The bytes come from the file the scan listed, spelled as on disk.
  const std::string source = entry.LNAME.empty() ? fname : entry.LNAME;
  std::string content = source;
  // The short name goes into every header (readers use it for compressed
  // entries; for the others it names the file in the log's key order).
  const std::string shortName = fs.shortPath(source);
  const platform::PathParts parts = platform::splitPath(shortName);
  const std::string path = common::upper(parts.base + parts.extension);
  int64_t plainBytes = 0;  // of a compressed file, as the compressor read them
  if (compressed) {
    // A file the set cannot describe (FSIZE and the log's sizes are 32-bit)
    // fails the run loudly rather than going in as a fraction of itself.
    auto probe = fs.open(source, platform::OpenMode::ReadShared);
    if (probe) {
      auto size = probe.value()->size();
      if (size && *size > INT32_MAX) {
        contentFailure(source, tooLarge());
        out_.close();
        return false;
      }
    }
    progress_.compressing = true;
    host_.progress(progress_);
    archive::CodecOptions codec;
    codec.level = report_.level;
    codec.stop = &host_.stopToken();
    // The file's digest for the manifest, of the very bytes the image holds.
    codec.plainRead = [&](const char* data, std::size_t n) {
      manifest_->fileContent(entry.FNAME, data, n);
      plainBytes += static_cast<int64_t>(n);
    };
    // A table written to while it is read: its image is made once more
    // (the last state it had); one that changes again is named as changed.
    const auto before = fs.state(source);
    bool ok = host_.compress(shortName, codec);
    if (ok && before) {
      const auto after = fs.state(source);
      if (after && !(*after == *before)) {
        manifest_->fileRestart(entry.FNAME);
        plainBytes = 0;
        ok = host_.compress(shortName, codec);
        const auto again = fs.state(source);
        if (ok && again && !(*again == *after)) report_.changed.push_back(fname);
      }
    }
    progress_.compressing = false;
    if (ok) progress_.done = filesDone_ + entry.FSIZE;
    host_.progress(progress_);
    image_ = common::upper(parts.base) + std::string(archive::kImageExtension);
    if (!ok && stopRequested()) {
      removeImage();
      return false;
    }
    if (!ok) {
      host_.ask(MessageBox::of(common::BoxId::CompressionFailed,
                               "An error has occurred when trying to compress a data file.",
                               "Unable to carry out compression!", Icon::Stop, common::Abort));
      removeImage();
      return false;
    }
    content = image_;
  }
  // A file stored as it is goes onto the volume as it is read: it cannot be
  // read again, only named when it changed meanwhile.
  std::optional<platform::FileState> before;
  if (!compressed) {
    if (auto st = fs.state(content)) before = *st;
  }
  auto opened = fs.open(content, platform::OpenMode::ReadShared);
  if (!opened) {
    host_.ask(MessageBox::of(common::BoxId::SourceOpenError, "Cannot Open File: " + content,
                             "Error Opening File! " + opened.status().text(), Icon::None, common::Cancel));
    removeImage();
    out_.close();
    return false;
  }
  std::unique_ptr<platform::File> file = std::move(opened.value());
  // The stored size is that of the content as opened now, so the header
  // always agrees with the data records that follow it.
  auto size = file->size();
  if (!size || *size > INT32_MAX) {
    contentFailure(content, size ? tooLarge() : size.status());
    file.reset();
    removeImage();
    out_.close();
    return false;
  }
  const int32_t fsize = static_cast<int32_t>(*size);
  header_ = archive::makeHeader(stamp_, entry.FNAME, fsize, entry.FDATE, entry.FTIME, compressed, path,
                                common::today(), common::now());
  if (!wrote(appendHead(header_))) {
    file.reset();
    removeImage();
    out_.close();
    return false;
  }
  // The file's log row, written with the set's row once the set is complete.
  data::DMROGIRecord item;
  item.SETID = stamp_.SYSID;
  item.DATE = entry.FDATE;
  item.TIME = entry.FTIME;
  item.FILENAME = common::cut(fname, data::len::DMR2_FILENAME);
  // The size stored: the bytes the image holds, or the bytes copied.
  item.FILESIZE = compressed ? static_cast<int32_t>(std::min<int64_t>(plainBytes, INT32_MAX)) : fsize;
  item.SHORTNAME = common::cut(common::rtrim(header_.PATH), data::len::DMR2_SHORTNAME);
  item.DISKNO = static_cast<int16_t>(volume_);
  items_.push_back(std::move(item));
  count();
  const bool copied = copyContent(*file, content, fsize, compressed ? std::string() : entry.FNAME);
  file.reset();
  removeImage();
  if (!copied) return false;
  if (!compressed && before) {
    const auto after = fs.state(content);
    if (after && !(*after == *before)) report_.changed.push_back(fname);
  }
  filesDone_ += entry.FSIZE;
  progress_.done = filesDone_;
  const common::Status digested = manifest_->fileDone(entry.FNAME, compressed ? plainBytes : fsize, entry.LNAME);
  if (!digested.isOk()) {
    contentFailure(source, digested);
    out_.close();
    return false;
  }
  return true;
}

bool BackupEngine::copyContent(platform::File& file, const std::string& name, int32_t fsize,
                               const std::string& hashAs) {
  archive::Record buffer{};
  int64_t copied = 0;
  while (copied < fsize) {
    if (stopRequested()) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<int64_t>(archive::kRecordSize, fsize - copied));
    auto read = file.readAt(copied + 1, buffer.data(), want);
    if (!read || *read < want) {
      // The file broke off or shrank since it was opened: stop here rather
      // than store fewer bytes than its header announces.
      contentFailure(name, read ? platform::error(platform::err::HandleEof) : read.status());
      out_.close();
      return false;
    }
    if (!wrote(out_.appendData(buffer.data(), want))) {
      out_.close();
      return false;
    }
    if (!hashAs.empty()) manifest_->fileContent(hashAs, buffer.data(), want);
    copied += static_cast<int64_t>(want);
    if (countCopied_) progress_.done = filesDone_ + copied;
    count();
    if (freeEstimate_ < kVolumeMargin && !changeVolume()) return false;
  }
  return true;
}

bool BackupEngine::changeVolume() {
  // The full volume is on its disk (synced, with its directory) before
  // the next disk is asked for.
  if (!wrote(out_.close())) return false;
  if (!wrote(store_.fs.syncDir(target_))) return false;
  if (!volumeClosed(target_)) return false;
  ++volume_;
  host_.busy(false);
  const int32_t free = host_.nextVolume(volume_, out_, written_);
  if (free == 0) return false;
  report_.volumes = volume_;
  progress_.thisVolume = 0;
  freeEstimate_ = free;
  host_.busy(true);
  const archive::FHEAD next = archive::makeContinuation(header_, static_cast<int16_t>(volume_),
                                                        common::today(), common::now());
  if (!wrote(appendHead(next))) {
    out_.close();
    return false;
  }
  count();
  return true;
}

bool BackupEngine::keepsLastSet(platform::FileSystem& fs, const std::string& drive, const std::string& path,
                                int64_t estimate, bool* lastSetThere) {
  *lastSetThere = false;
  if (isRemovableChoice(drive)) return false;  // no room for two sets on a diskette
  *lastSetThere = !bkpFilesToSweep(fs, drive, path).empty();
  if (!*lastSetThere) return true;
  return fs.freeBytes(targetDriveLetter(drive)) >= roomFor(estimate);
}

int64_t BackupEngine::roomFor(int64_t estimate) {
  constexpr int64_t kOverhead = 1 << 20;
  return std::max<int64_t>(estimate, 0) + std::max<int64_t>(estimate, 0) / 20 + kOverhead;
}

bool BackupEngine::prepareStaging() {
  platform::FileSystem& fs = store_.fs;
  const std::string dir = target_ + kStagingDir;
  // What a killed run left there was cleared under the lock (guardTarget): a
  // directory still there is the backup's own.
  if (fs.entryKind(dir) != platform::EntryKind::Directory) {
    const common::Status made = fs.makeDir(dir);
    if (!made.isOk()) {
      stagingProblem_ = "the new set cannot be staged in " + dir + ": " + made.text() +
                        ". The last set has been left as it was.";
      return false;
    }
  }
  writeDir_ = dir + "\\";
  return true;
}

bool BackupEngine::installSet() {
  platform::FileSystem& fs = store_.fs;
  if (generations_) {
    // The staging directory becomes the set's own subdirectory in one step.
    const std::string dir = target_ + generation_;
    common::Status st = fs.rename(target_ + kStagingDir, dir);
    // The name must now stand for the directory written, not for a link
    // swapped in for it.
    if (st.isOk() && fs.entryKind(dir) != platform::EntryKind::Directory) {
      (void)removeLinkAt(fs, dir);
      st = common::Status::error(platform::err::AccessDenied, "Link on the way: " + dir);
    }
    if (st.isOk()) st = fs.syncDir(target_);
    if (!wrote(st, dir)) return false;
    keepOld_ = false;
    writeDir_ = dir + "\\";
    return true;
  }
  const std::string final = archive::volumeName(target_, 1);
  // The manifest first: until 1.BKP is replaced too, the last set stands
  // beside a manifest that is not its own, which a reader ignores.
  const std::string manifest = archive::manifestPath(target_);
  // Both names are reached from the target directory down: a link at them
  // is replaced, never followed.
  common::Status st = fs.moveOver(archive::manifestPath(writeDir_), manifest, target_);
  if (!wrote(st, manifest)) return false;
  st = fs.moveOver(archive::volumeName(writeDir_, 1), final, target_);
  if (st.isOk()) st = fs.syncDir(target_);
  if (!wrote(st)) return false;
  // The last set's other volumes, now that the new set is in place.
  keepOld_ = false;
  for (const std::string& name : bkpFilesToSweep(store_.fs, drive_, job_->path)) {
    if (!common::sameTextNoCase(name, common::upper(final))) (void)fs.remove(name);
  }
  (void)fs.removeDir(target_ + kStagingDir);
  (void)fs.syncDir(target_);
  writeDir_ = target_;
  return true;
}

void BackupEngine::discardStaging() {
  if (!keepOld_ || writeDir_ == target_) return;
  (void)clearStaging(store_.fs, target_, target_ + kStagingDir);
  writeDir_ = target_;
}

bool BackupEngine::volumeClosed(const std::string& dir) {
  const std::string path = archive::volumeName(dir, volume_);
  auto digest = out_.digest();
  if (!digest) return wrote(digest.status(), path);
  const archive::Manifest::Volume expected{volume_, digest->size, digest->sha256};
  if (!wrote(manifest_->volumeWritten(volume_, std::move(digest.value())), path)) return false;
  // On a floppy the volume is read back while its disk is still in the drive.
  if (!job_->readBack || !removable_) return true;
  platform::FileSystem& fs = store_.fs;
  const common::Status dropped = fs.dropCache(path);
  if (!dropped.isOk()) return readBackFailed("volume " + std::to_string(volume_) + ": " + dropped.text());
  const archive::VolumeCheck v = archive::checkVolume(fs, path, expected);
  if (v.kind != archive::VolumeCheck::Ok) return readBackFailed("volume " + std::to_string(volume_) + ": " + v.why);
  return true;
}

bool BackupEngine::roomForManifest() {
  if (written_.empty() || header_.ID.empty()) return true;  // nothing stored: the end record and a short manifest fit
  // The manifest as it will be, its last volume's line at its longest.
  archive::Manifest longest = manifest_->manifest();
  longest.stamp = {INT32_MIN, INT32_MIN};
  longest.volumes.push_back({volume_, INT64_MAX, std::string(archive::kSha256HexSize, '0')});
  const int64_t text = static_cast<int64_t>(archive::manifestText(longest).size());
  // Whole records' worth, as the disk's space is counted in clusters.
  const int64_t room = (text + archive::kRecordSize - 1) / archive::kRecordSize * archive::kRecordSize;
  if (freeEstimate_ >= static_cast<int64_t>(archive::kRecordSize) + room) return true;
  return changeVolume();
}

bool BackupEngine::writeManifestFile() {
  platform::FileSystem& fs = store_.fs;
  // The run's stamp: the first record of volume 1.
  manifest_->setStamp({written_.front().CDATE, written_.front().CTIME});
  const std::string path = archive::manifestPath(writeDir_);
  common::Status st = archive::writeManifest(fs, path, manifest_->manifest(), target_);
  if (st.isOk()) st = fs.syncDir(writeDir_);
  return wrote(st, path);
}

bool BackupEngine::readBackSet() {
  platform::FileSystem& fs = store_.fs;
  const archive::Manifest& manifest = manifest_->manifest();
  const std::string path = archive::manifestPath(writeDir_);
  common::Status dropped = fs.dropCache(path);
  if (!dropped.isOk()) return readBackFailed(std::string(archive::kManifestName) + ": " + dropped.text());
  auto back = archive::readManifest(fs, path);
  if (!back) return readBackFailed(std::string(archive::kManifestName) + ": " + back.status().text());
  if (!(back.value() == manifest))
    return readBackFailed(std::string(archive::kManifestName) + " does not read back as it was written");
  // On A: and B: every volume was read back on its own disk.
  if (removable_) return true;
  for (int n = 1; n <= volume_; ++n) {
    dropped = fs.dropCache(archive::volumeName(writeDir_, n));
    if (!dropped.isOk()) return readBackFailed("volume " + std::to_string(n) + ": " + dropped.text());
  }
  archive::SetCheckOptions options;
  const archive::SetCheckReport check = archive::checkSet(archive::volumesIn(fs, writeDir_), manifest, options);
  if (!check.whole()) return readBackFailed(firstDamage(check));
  return true;
}

bool BackupEngine::readBackFailed(const std::string& what) {
  host_.busy(false);
  host_.ask(
      MessageBox::of(common::BoxId::ReadBackFailed,
                     "The new backup set does not read back from the disk as it was written:|" + what +
                         "||The backup has not been completed. Check the disk or choose another one and back up again.",
                     "Backup Not Readable!", Icon::Stop, common::Abort));
  return false;
}

void BackupEngine::pruneGenerations() {
  platform::FileSystem& fs = store_.fs;
  report_.notes.push_back("the set is kept in " + writeDir_);
  auto generations = listGenerations(fs, target_);
  if (!generations) {
    report_.notes.push_back("the older sets in " + target_ + " could not be listed: " + generations.status().text());
    return;
  }
  for (const Generation& g : generationsToRemove(*generations, job_->keep, generation_)) {
    const common::Status removed = removeGeneration(fs, target_, g);
    report_.notes.push_back(removed.isOk() ? "removed the set kept in " + target_ + g.name + "\\ (" +
                                                 std::to_string(job_->keep) + " kept)"
                                           : "the set kept in " + target_ + g.name + "\\ was not removed: " +
                                                 removed.text());
  }
}

common::Status BackupEngine::appendHead(const archive::FHEAD& head) {
  const bool first = out_.records() == 0;
  common::Status st = out_.append(head);
  if (st.isOk() && first) written_.push_back(WrittenVolume{head.SYSID, head.CDATE, head.CTIME, head.DISKNO});
  return st;
}

int32_t BackupEngine::firstUnloggedSetNumber(int32_t from) {
  int32_t n = from;
  for (int tries = 0; tries < 100000 && n < INT32_MAX; ++tries) {
    auto found = store_.log.findSet(n);
    if (!found || !found.value()) break;
    ++n;
  }
  return n;
}

std::optional<data::CFGRecord> BackupEngine::reopenCfg() {
  if (cfgClosed_ || !store_.cfg.isOpen()) {
    if (!store_.cfg.open().isOk()) return std::nullopt;
    cfgClosed_ = false;
  }
  auto row = store_.cfg.first();
  if (!row) return std::nullopt;
  return row.value();
}

void BackupEngine::endEngine() {
  out_.close();
  discardStaging();
  removeImage();
  restoreDirectory();
  items_.clear();
  (void)reopenCfg();
  host_.busy(false);
}

}  // namespace kestor::backup
