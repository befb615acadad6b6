#include "kestor/backup/BackupProcess.h"

#include <algorithm>
#include <climits>

#include "common/DateTime.h"
#include "common/FixedText.h"
#include "kestor/archive/Codec.h"
#include "kestor/backup/DeleteBkpFiles.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/Target.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/System.h"

namespace kestor::backup {

using common::Icon;
using common::MessageBox;

namespace {

const char* kNoBackupIdText =
    "DEVELOPER NOTE:||Each copy of Draymoor that is compiled must have an ID string.  This is "
    "entered in the global extension template for KESTOR.APP";
const char* kDiskPrompt =
    "You will need to have the above diskettes ready and formatted before you start.  Any "
    "existing .BKP files on the diskettes will be deleted. All other files will be left intact. "
    "Disks should be dated and numbered from 1 up to the total shown above";
const char* kCannotCreateDir =
    ":This directory could not be created.  Please check you have used a valid drive and "
    "directory name (max of 8 characters for directory name).";

// The controls shown only once the run has begun.
const char* const kProgressBlock[] = {"STRING3", "QTB:FNAME", "STRING7",
                                      "STRING9", "STRING11",  "STRING10"};

MessageBox box(common::BoxId id, std::string text, std::string caption, Icon icon, unsigned buttons) {
  MessageBox b;
  b.id = id;
  b.text = std::move(text);
  b.caption = std::move(caption);
  b.icon = icon;
  b.buttons = buttons;
  return b;
}

common::Status tooLarge() {
  return common::Status::error(platform::err::InvalidData, "File Over 2 GB: Too Large For A Backup Set");
}

// CFG DRIVE for the drive letter of an unattended run.
std::string driveOfLetter(const std::string& letter) {
  if (letter == "A" || letter == "a") return "1";
  if (letter == "B" || letter == "b") return "2";
  return common::cut(letter, data::len::CFG_DRIVE);
}

}  // namespace

void BackupProcess::run(data::Context& ctx) {
  data::Globals& glo = ctx.glo;
  ctx.lastBackupCompleted = false;
  ctx.lastBackupFigures = {};
  glo.BACKUPID = common::cut(ctx.backupIdentity, data::glolen::BACKUPID);
  if (common::isBlank(glo.BACKUPID)) {
    ctx.desktop.message(box(common::BoxId::NoBackupIdStop, kNoBackupIdText, "No Backup ID has been set!", Icon::Stop, common::Abort));
    return;
  }
  const int32_t logTotal = glo.FSIZES;
  if (glo.USECOMPRESS == 1) glo.FSIZES = compressedEstimate(glo.FSIZES, glo.COMPRESSPCT);
  const int32_t disks = disksRequired(glo.FSIZES, glo.DMRFLOPPYSIZE);
  BackupProcess window(ctx, logTotal, disks);
  ctx.desktop.runModal(window);
}

BackupProcess::BackupProcess(data::Context& ctx, int32_t logTotal, int32_t disks)
    : common::Window(kProcedure, kTitle), ctx_(ctx), logTotal_(logTotal) {
  control("GROUP1").text = "";
  control("PROMPT2").text =
      "If compression has been selected these figures may vary because compression is dependent "
      "on the type of data.";
  control("GLO:FSIZES").text = std::to_string(ctx.glo.FSIZES);
  control("DUMMY").text = "";
  control("STRING5").text = "Total Bytes to Back Up:";
  control("STRING5:2").text =
      ctx.glo.DMRFLOPPYSIZE == 2 ? "120 MB Disks required" : "1.4MB Disks Required";
  control("L:DISKS").text = std::to_string(disks);
  control("PROMPT1").text = kDiskPrompt;
  control("STRING8").text = "COMPRESSING...";
  control("STRING8").visible = false;
  control("STRING3").text = "Backing Up:";
  control("QTB:FNAME").text = "";
  control("STRING7").text = "0";
  control("STRING9").text = "0";
  control("STRING11").text = "This Disk";
  control("STRING10").text = "Total Bytes";
  control("OKBUTTON").text = "C&ontinue";
  control("CANCELBUTTON").text = "&Cancel";
  showProgress(false);
}

void BackupProcess::showProgress(bool on) {
  for (const char* name : kProgressBlock) control(name).visible = on;
}

void BackupProcess::opened() {
  if (ctx_.glo.AUTOMODE == 1) {
    accepted("OKBUTTON");
    return;
  }
  if (!isRemovableChoice(ctx_.CFG.DRIVE)) {
    control("PROMPT1").visible = false;
    control("L:DISKS").visible = false;
    control("STRING5:2").visible = false;
    bool lastSetThere = false;
    if (!keepsLastSet(false, targetDriveLetter(ctx_.CFG.DRIVE), &lastSetThere) && lastSetThere) {
      control("PROMPT1").text = kNoRoomText;
      control("PROMPT1").visible = true;
    }
  }
  setFocus("OKBUTTON");
}

void BackupProcess::accepted(const std::string& name) {
  if (state_ != State::Checking) return;
  if (name == "OKBUTTON") {
    state_ = State::Running;
    runBackup();
    state_ = State::Closed;
    if (!isClosed()) close();
  } else if (name == "CANCELBUTTON") {
    cancelled_ = true;
    state_ = State::Closed;
    close();
  }
}

void BackupProcess::closeRequested() {
  if (state_ == State::Checking) accepted("CANCELBUTTON");
}

void BackupProcess::restoreDirectory() {
  if (!savedDir_.empty()) ctx_.fs.setCurrentDir(savedDir_);
}

// ---------------------------------------------------------------------------
// The run.

void BackupProcess::runBackup() {
  common::Desktop& desktop = ctx_.desktop;
  platform::FileSystem& fs = ctx_.fs;
  data::Globals& glo = ctx_.glo;

  // 1.
  control("OKBUTTON").enabled = false;
  control("CANCELBUTTON").enabled = false;
  desktop.busy(true);
  volume_ = 1;
  total_ = 0;
  savedDir_ = fs.currentDir();
  // Read while the data directory, which holds kestor.ini, is current.
  const std::string askedLevel =
      !ctx_.compressionLevel.empty() ? ctx_.compressionLevel : ctx_.settings.get("level");
  savedDrive_ = ctx_.CFG.DRIVE;
  // 2. Unattended: the drive of the /PATH switch, for this run only.
  if (glo.AUTOMODE == 1) ctx_.CFG.DRIVE = driveOfLetter(glo.AUTODRIVE);
  // 3.
  target_ = targetDirectory(ctx_.CFG.DRIVE, glo.PATH);
  const bool removable = isRemovableChoice(ctx_.CFG.DRIVE);
  const char letter = targetDriveLetter(ctx_.CFG.DRIVE);
  stamp_.SYSID = ctx_.CFG.SPARE11;
  stamp_.COMPRESSIONTYPE = glo.COMPRESSMETHOD;
  stamp_.BKPID = glo.STAMPID == 1 ? glo.BACKUPID : std::string();
  bool lastSetThere = false;
  keepOld_ = keepsLastSet(removable, letter, &lastSetThere);
  if (!keepOld_ && !removable && lastSetThere && glo.AUTOMODE == 1) {
    ctx_.lastBackupNotes.push_back("not enough free space for the new set beside the last one: the last "
                                   "set in " + target_ + " was deleted before the new one was written");
  }
  writeDir_ = target_;
  // 4. A disk in the floppy drive.
  if (removable && !checkDisk(letter)) {
    cancelled_ = true;
    endEngine(false);
    return;
  }
  // 5. Old volumes removed; enough free space.
  if (!prepareTarget(removable, letter)) {
    endEngine(false);
    return;
  }
  level_ = compressionLevel(askedLevel, removable, freeEstimate_);
  // 6.
  desktop.busy(true);
  ctx_.cfg.close();
  cfgClosed_ = true;
  showProgress(true);
  desktop.refresh(*this);
  // 7.
  const std::string first = archive::volumeName(target_, 1);
  glo.OUTFILENAME = common::cut(first, data::glolen::OUTFILENAME);
  // 8.
  if (!common::isBlank(glo.PATH) && !ensureDirectory(letter)) {
    endEngine(false);
    return;
  }
  // The new set beside the last one, in the staging directory.
  if (keepOld_ && !prepareStaging()) {
    keepOld_ = false;
    DeleteBkpFiles(ctx_, 0);
  }
  // 9.
  auto created = archive::VolumeWriter::create(fs, archive::volumeName(writeDir_, 1));
  if (!created) {
    desktop.message(box(common::BoxId::VolumeCreateError, "Cannot Create File: " + first, "Error Creating File!", Icon::None, common::Cancel));
    endEngine(false);
    return;
  }
  out_ = std::move(created.value());
  // 10.
  thisVolume_ = 0;
  if (!addSetRow()) {
    endEngine(false);
    return;
  }
  // 11. The files' log rows go in as one transaction, so the set costs one
  // commit (one wait for the disk) rather than one per file. It is committed
  // however the loop ends: the rows of every file begun stay, as they would
  // row by row. Without a transaction to be had, each row commits alone.
  bool stored = true;
  bool looped = false;
  auto storeAll = [&] {
    looped = true;
    for (std::size_t i = 0; stored && i < ctx_.fileList.size(); ++i) stored = storeFile(i);
    return common::Status::ok();
  };
  (void)ctx_.log.transaction(storeAll);
  if (!looped) storeAll();
  if (!stored) {
    endEngine(true);
    return;
  }
  // 12, 13. The end record; the set is whole only once the volume holding it
  // is synced and closed without error, and its directory synced.
  const archive::FHEAD end =
      archive::makeEnd(stamp_, static_cast<int16_t>(volume_), common::today(), common::now());
  common::Status endWritten = appendHead(end);
  common::Status closed = out_.close();
  if (closed.isOk()) closed = fs.syncDir(writeDir_);
  if (!endWritten.isOk() || !closed.isOk()) {
    desktop.message(MessageBox::plain(common::BoxId::EndRecordError, "error adding EOF - incomplete backup"));
    endEngine(true);
    return;
  }
  // The whole set takes the place of the last one.
  if (keepOld_ && !installSet()) {
    endEngine(true);
    return;
  }
  (void)ctx_.log.setTotalDisks(stamp_.SYSID, static_cast<int16_t>(volume_));
  // 14, 15.
  restoreDirectory();
  const int32_t date = common::today();
  const int32_t time = common::now();
  bool saved = rereadCfg();
  if (saved) {
    ctx_.CFG.SPARE11 = std::max(ctx_.CFG.SPARE11, stamp_.SYSID) + 1;
    ctx_.CFG.LASTDATE = date;
    ctx_.CFG.LASTTIME = time;
    saved = ctx_.cfg.update(ctx_.CFG).isOk();
  }
  if (!saved) desktop.message(MessageBox::plain(common::BoxId::CfgSaveError, "Error saving CFG.TPS - BACKOK"));
  // 16.
  ctx_.settings.putLast(date, time);
  // 17.
  completed_ = true;
  ctx_.lastBackupCompleted = true;
  ctx_.lastBackupFigures.volumes = volume_;
  desktop.busy(false);
  if (glo.AUTOMODE != 1) {
    desktop.play("TADA.WAV");
    desktop.message(box(common::BoxId::BackupCompleted, "The Backup Process has successfully completed", "Backup Completed",
                        Icon::Information, common::OK));
  }
  // 18.
  close();
}

bool BackupProcess::checkDisk(char letter) {
  platform::FileSystem& fs = ctx_.fs;
  const std::string drive(1, letter);
  bool ok = true;
  {
    platform::CriticalErrorsOff quiet;
    while (!fs.setCurrentDir(drive + ":\\").isOk()) {
      const int answer = ctx_.desktop.message(
          box(common::BoxId::DriveNotReady, "Please check there is a formatted disk in floppy drive " + drive + ":",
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

bool BackupProcess::prepareTarget(bool removable, char letter) {
  for (;;) {
    if (!keepOld_) DeleteBkpFiles(ctx_, 0);
    if (!removable) {
      freeEstimate_ = kUnlimitedFree;
      return true;
    }
    const int32_t free = ctx_.fs.freeBytes(letter);
    if (free >= kVolumeMargin) {
      freeEstimate_ = free;
      return true;
    }
    MessageBox ask = free > 0
                         ? box(common::BoxId::DiskFull, "This disk does not have enough free space.", "Disk Full",
                               Icon::Exclamation, common::OK | common::Cancel)
                         : box(common::BoxId::DiskFullOrNoDisk, " This disk does not have enough free space.|Or no disk has been "
                               "inserted in the drive.",
                               "Disk Full or No Disk Inserted!", Icon::Exclamation,
                               common::OK | common::Cancel);
    ask.defaultButton = common::OK;
    if (ctx_.desktop.message(ask) != common::OK) return false;
  }
}

bool BackupProcess::ensureDirectory(char letter) {
  platform::FileSystem& fs = ctx_.fs;
  bool ok = true;
  if (!fs.setCurrentDir(target_).isOk()) {
    bool create = ctx_.glo.AUTOMODE == 1;
    if (!create) {
      create = ctx_.desktop.message(box(common::BoxId::DirectoryNotFound, "Directory :  " + target_ + " " +
                                            " was not found. Do you want to create this directory?",
                                        "Directory Not Found!", Icon::Question,
                                        common::Yes | common::No)) == common::Yes;
    }
    if (create) {
      // One level, on the target drive itself (named in full, so that a drive
      // that cannot be reached never sends the directory to another one).
      const std::string dir = directoryToCreate(target_);
      if (!fs.makeDir(std::string(1, letter) + ":" + dir).isOk()) {
        ctx_.desktop.message(box(common::BoxId::CreateDirectoryError, dir + kCannotCreateDir, "Error creating directory!", Icon::Stop, common::Abort));
        ok = false;
      }
    } else {
      ok = false;
    }
  }
  restoreDirectory();
  return ok;
}

bool BackupProcess::addSetRow() {
  // The log is open while the frame runs, unless an earlier restore could not
  // open it again at its end: then it is opened here, as CFG is at step 14.
  if (!ctx_.log.isOpen()) (void)ctx_.log.open();
  stamp_.SYSID = firstUnloggedSetNumber(stamp_.SYSID);
  data::DMROGMRecord row;
  row.SETID = stamp_.SYSID;
  row.DATE = common::today();
  row.TIME = common::now();
  row.VERSION = kVersion;
  row.TOTALFILES = static_cast<int32_t>(ctx_.fileList.size());
  row.TOTALBYTES = logTotal_;
  row.TOTALDISKS = static_cast<int16_t>(volume_);
  row.DESTINATION = common::cut(common::upper(target_), data::len::DMR1_DESTINATION);
  common::Status st = ctx_.log.addSet(row);
  if (st.isOk()) {
    ctx_.lastBackupFigures.set = row.SETID;
    ctx_.lastBackupFigures.files = row.TOTALFILES;
    ctx_.lastBackupFigures.bytes = row.TOTALBYTES;
    return true;
  }
  ctx_.desktop.message(box(common::BoxId::LogAddError, "Error on DMROGM: " + st.text(), "Error adding to log file!", Icon::Stop, common::Abort));
  out_.close();
  return false;
}

void BackupProcess::count() {
  thisVolume_ += archive::kRecordSize;
  total_ += archive::kRecordSize;
  freeEstimate_ -= archive::kRecordSize;
  control("STRING7").text = std::to_string(thisVolume_);
  control("STRING9").text = std::to_string(total_);
  if (total_ % 2048 == 0) ctx_.desktop.refresh(*this);
}

bool BackupProcess::wrote(const common::Status& st) {
  if (st.isOk()) return true;
  // A volume that could not be written is no backup: say so and stop.
  ctx_.desktop.message(box(common::BoxId::VolumeWriteError, "Cannot Write File: " + std::string(common::rtrim(ctx_.glo.OUTFILENAME)),
                           "Error Writing File! " + st.text(), Icon::None, common::Cancel));
  return false;
}

void BackupProcess::contentFailure(const std::string& name, const common::Status& st) {
  ctx_.desktop.message(box(common::BoxId::SourceReadError, "Cannot Read File: " + name, "Error Reading File! " + st.text(), Icon::None,
                           common::Cancel));
}

void BackupProcess::removeImage() {
  if (image_.empty()) return;
  ctx_.fs.remove(image_);
  image_.clear();
}

bool BackupProcess::storeFile(std::size_t index) {
  common::Desktop& desktop = ctx_.desktop;
  platform::FileSystem& fs = ctx_.fs;
  // 1.
  const data::FileListEntry& entry = ctx_.fileList[index];
  const std::string fname(common::rtrim(entry.FNAME));
  control("QTB:FNAME").text = common::cut(fname, 80);
  desktop.refresh(*this);
  // 2.
  const bool compressed = entry.COMPRESS == 1;
  // The bytes come from the file the scan listed, spelled as on disk.
  const std::string source = entry.LNAME.empty() ? fname : entry.LNAME;
  std::string content = source;
  // The short name goes into every header (readers use it for compressed
  // entries; for the others it names the file in the log's key order).
  const std::string shortName = fs.shortPath(source);
  const platform::PathParts parts = platform::splitPath(shortName);
  const std::string path = common::upper(parts.base + parts.extension);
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
    control("STRING8").visible = true;
    desktop.refresh(*this);
    archive::CodecOptions codec;
    codec.level = level_;
    const bool ok = archive::zcomp(ctx_, shortName, codec);
    control("STRING8").visible = false;
    desktop.refresh(*this);
    image_ = common::upper(parts.base) + ".BKX";
    if (!ok) {
      desktop.message(box(common::BoxId::CompressionFailed, "An error has occurred when trying to compress a data file.",
                          "Unable to carry out compression!", Icon::Stop, common::Abort));
      removeImage();
      return false;
    }
    content = image_;
  }
  // 3.
  auto opened = fs.open(content, platform::OpenMode::ReadShared);
  if (!opened) {
    desktop.message(box(common::BoxId::SourceOpenError, "Cannot Open File: " + content, "Error Opening File! " + opened.status().text(),
                        Icon::None, common::Cancel));
    removeImage();
    out_.close();
    return false;
  }
  std::unique_ptr<platform::File> file = std::move(opened.value());
  // 4. The stored size is that of the content as opened now, so the header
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
  // 5.
  header_ = archive::makeHeader(stamp_, entry.FNAME, fsize, entry.FDATE, entry.FTIME, compressed, path,
                                common::today(), common::now());
  if (!wrote(appendHead(header_))) {
    file.reset();
    removeImage();
    out_.close();
    return false;
  }
  // 6. The log row; a failed add does not stop the backup.
  data::DMROGIRecord item;
  item.SETID = stamp_.SYSID;
  item.DATE = entry.FDATE;
  item.TIME = entry.FTIME;
  item.FILENAME = common::cut(fname, data::len::DMR2_FILENAME);
  item.FILESIZE = compressed ? entry.FSIZE : fsize;
  item.SHORTNAME = common::cut(common::rtrim(header_.PATH), data::len::DMR2_SHORTNAME);
  item.DISKNO = static_cast<int16_t>(volume_);
  ctx_.log.addItem(item);
  // 7, 8.
  count();
  const bool copied = copyContent(*file, content, fsize);
  // 9.
  file.reset();
  removeImage();
  return copied;
}

bool BackupProcess::copyContent(platform::File& file, const std::string& name, int32_t fsize) {
  archive::Record buffer{};
  int64_t copied = 0;
  while (copied < fsize) {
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
    copied += static_cast<int64_t>(want);
    count();
    if (freeEstimate_ < kVolumeMargin && !changeVolume()) return false;
  }
  return true;
}

bool BackupProcess::changeVolume() {
  common::Desktop& desktop = ctx_.desktop;
  // 1. The full volume is on its disk (synced, with its directory) before
  // the next disk is asked for.
  if (!wrote(out_.close())) return false;
  if (!wrote(ctx_.fs.syncDir(target_))) return false;
  ++volume_;
  desktop.busy(false);
  // 2, 3.
  const int32_t free = GetNext::run(ctx_, volume_, out_, written_);
  if (free == 0) return false;
  // 4.
  thisVolume_ = 0;
  freeEstimate_ = free;
  desktop.busy(true);
  const archive::FHEAD next = archive::makeContinuation(header_, static_cast<int16_t>(volume_),
                                                        common::today(), common::now());
  if (!wrote(appendHead(next))) {
    out_.close();
    return false;
  }
  count();
  return true;
}

bool BackupProcess::keepsLastSet(bool removable, char letter, bool* lastSetThere) {
  *lastSetThere = false;
  if (removable) return false;  // no room for two sets on a diskette
  *lastSetThere = !bkpFilesToSweep(ctx_).empty();
  if (!*lastSetThere) return true;
  const int64_t free = ctx_.fs.freeBytes(letter);
  return free >= static_cast<int64_t>(ctx_.glo.FSIZES) + kVolumeMargin;
}

bool BackupProcess::prepareStaging() {
  platform::FileSystem& fs = ctx_.fs;
  const std::string dir = target_ + kStagingDir;
  if (fs.isDirectory(dir)) {
    // Left by a run that was killed: its partial volumes go.
    auto old = fs.list(dir + "\\*.BKP", platform::ListKind::NormalFiles);
    if (old) {
      for (const auto& e : *old) (void)fs.remove(dir + "\\" + e.LNAME);
    }
  } else if (!fs.makeDir(dir).isOk()) {
    return false;
  }
  writeDir_ = dir + "\\";
  return true;
}

bool BackupProcess::installSet() {
  platform::FileSystem& fs = ctx_.fs;
  const std::string final = archive::volumeName(target_, 1);
  common::Status st = fs.replace(archive::volumeName(writeDir_, 1), final);
  if (st.isOk()) st = fs.syncDir(target_);
  if (!wrote(st)) return false;
  // The last set's other volumes, now that the new set is in place.
  keepOld_ = false;
  for (const std::string& name : bkpFilesToSweep(ctx_)) {
    if (!common::sameTextNoCase(name, common::upper(final))) (void)fs.remove(name);
  }
  (void)fs.removeDir(target_ + kStagingDir);
  (void)fs.syncDir(target_);
  writeDir_ = target_;
  return true;
}

void BackupProcess::discardStaging() {
  if (!keepOld_ || writeDir_ == target_) return;
  platform::FileSystem& fs = ctx_.fs;
  auto mine = fs.list(writeDir_ + "*.BKP", platform::ListKind::NormalFiles);
  if (mine) {
    for (const auto& e : *mine) (void)fs.remove(writeDir_ + e.LNAME);
  }
  (void)fs.removeDir(target_ + kStagingDir);
  writeDir_ = target_;
}

common::Status BackupProcess::appendHead(const archive::FHEAD& head) {
  const bool first = out_.records() == 0;
  common::Status st = out_.append(head);
  if (st.isOk() && first) written_.push_back(WrittenVolume{head.SYSID, head.CDATE, head.CTIME, head.DISKNO});
  return st;
}

int32_t BackupProcess::firstUnloggedSetNumber(int32_t from) {
  int32_t n = from;
  for (int tries = 0; tries < 100000 && n < INT32_MAX; ++tries) {
    auto found = ctx_.log.findSet(n);
    if (!found || !found.value()) break;
    ++n;
  }
  return n;
}

bool BackupProcess::rereadCfg() {
  if (cfgClosed_ || !ctx_.cfg.isOpen()) {
    if (!ctx_.cfg.open().isOk()) return false;
    cfgClosed_ = false;
  }
  auto row = ctx_.cfg.first();
  if (!row) return false;
  ctx_.CFG = row.value();
  return true;
}

void BackupProcess::endEngine(bool advanceSet) {
  out_.close();
  discardStaging();
  removeImage();
  restoreDirectory();
  const bool reread = rereadCfg();
  if (!reread) ctx_.CFG.DRIVE = savedDrive_;  // the unattended drive was for this run only
  if (advanceSet) {
    bool saved = reread;
    if (saved) {
      ctx_.CFG.SPARE11 = std::max(ctx_.CFG.SPARE11, stamp_.SYSID) + 1;
      saved = ctx_.cfg.update(ctx_.CFG).isOk();
    }
    if (!saved) ctx_.desktop.message(MessageBox::plain(common::BoxId::CfgSaveError, "Error saving CFG.TPS - BACKOK"));
  }
  ctx_.desktop.busy(false);
  close();
}

}  // namespace kestor::backup
