#include "kestor/backup/GetNext.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "common/FixedText.h"
#include "kestor/backup/DeleteBkpFiles.h"
#include "kestor/backup/Target.h"

namespace kestor::backup {

using common::MessageBox;

namespace {
const char* kCannotCreateDir =
    ":This directory could not be created.  Please check you have used a valid drive and "
    "directory name (max of 8 characters for directory name).";
}

std::optional<int> heldVolume(platform::FileSystem& fs, const std::string& file,
                              const std::vector<WrittenVolume>& written) {
  if (written.empty()) return std::nullopt;
  auto reader = archive::VolumeReader::open(fs, file);
  if (!reader) return std::nullopt;
  archive::Record record{};
  if (!reader->read(1, record.data()) || reader->bytes() < archive::kHeadSize) return std::nullopt;
  const archive::FHEAD head = archive::decode(record.data());
  if (!head.isHeader() && !head.isContinuation() && !head.isEnd()) return std::nullopt;
  for (const WrittenVolume& v : written) {
    if (head.SYSID == v.SYSID && head.CDATE == v.CDATE && head.CTIME == v.CTIME && head.DISKNO == v.DISKNO)
      return v.DISKNO;
  }
  return std::nullopt;
}

int32_t GetNext::run(data::Context& ctx, int volumeNumber, archive::VolumeWriter& out,
                     const std::vector<WrittenVolume>& written) {
  GetNext window(ctx, volumeNumber, out, written);
  ctx.desktop.runModal(window);
  return window.result();
}

GetNext::GetNext(data::Context& ctx, int volumeNumber, archive::VolumeWriter& out,
                 std::vector<WrittenVolume> written)
    : common::Window(kProcedure, kTitle),
      ctx_(ctx),
      volumeNumber_(volumeNumber),
      out_(out),
      written_(std::move(written)) {
  control(kDummy).text = "";
  control(kDiskFull).text = "DISK FULL";
  control(kDiskFull).visible = false;  // shown when an inserted disk is refused
  control(kInsertDisk).text =
      common::cut("Please insert disk " + std::to_string(volumeNumber), 60);
  control(kSweepNote).text =
      "When you click on OK all back up files (ending BKP) will be deleted on the disk presently "
      "in the drive!";
  control(kOk).text = "&OK";
  control(kCancel).text = "&Cancel";
}

void GetNext::opened() {
  setFocus(kOk);
  ctx_.desktop.beep();
}

void GetNext::accepted(const std::string& name) {
  if (name == kOk) {
    ok();
  } else if (name == kCancel) {
    result_ = 0;
    close();
  }
}

void GetNext::closeRequested() {
  result_ = 0;
  close();
}

bool GetNext::ensureDirectory(const std::string& target) {
  platform::FileSystem& fs = ctx_.fs;
  const std::string saved = fs.currentDir();
  bool ok = true;
  if (!fs.setCurrentDir(target).isOk()) {
    // One level, on the target drive itself (named in full, so that a drive
    // that cannot be reached never sends the directory to another one).
    const std::string dir = directoryToCreate(target);
    const std::string drive = std::string(1, targetDriveLetter(ctx_.CFG.DRIVE)) + ":";
    if (!fs.makeDir(drive + dir).isOk()) {
      MessageBox box;
      box.id = common::BoxId::CreateDirectoryError;
      box.text = dir + kCannotCreateDir;
      box.caption = "Error Creating Directory!";
      box.icon = common::Icon::Stop;
      box.buttons = common::Abort;
      ctx_.desktop.busy(false);
      ctx_.desktop.message(box);
      ok = false;
    }
  }
  fs.setCurrentDir(saved);
  return ok;
}

bool GetNext::sameDisk() {
  for (const std::string& file : bkpFilesToSweep(ctx_.fs, ctx_.CFG.DRIVE, ctx_.glo.PATH)) {
    const std::optional<int> disk = heldVolume(ctx_.fs, file, written_);
    if (!disk) continue;
    ctx_.desktop.busy(false);
    ctx_.desktop.beep();
    MessageBox box;
    box.text = "This disk already holds disk " + std::to_string(*disk) +
               " of the backup being made. Please insert a new disk.";
    box.id = common::BoxId::DiskAlreadyUsed;
    box.caption = "Disk Already Used!";
    box.icon = common::Icon::Exclamation;
    box.buttons = common::OK;
    box.defaultButton = common::OK;
    ctx_.desktop.message(box);
    return true;
  }
  return false;
}

void GetNext::ok() {
  platform::FileSystem& fs = ctx_.fs;
  ctx_.desktop.busy(true);
  const std::string target = targetDirectory(ctx_.CFG.DRIVE, ctx_.glo.PATH);
  // The disk that holds this set's own volumes is never swept: pressing OK
  // without changing the disk would leave only the last volume of the set.
  if (sameDisk()) return;  // the window stays open for another disk
  DeleteBkpFiles(ctx_.fs, ctx_.CFG.DRIVE, ctx_.glo.PATH, volumeNumber_);
  const int32_t free = static_cast<int32_t>(std::min<int64_t>(fs.freeBytes(targetDriveLetter(ctx_.CFG.DRIVE)), INT32_MAX));
  if (free < kMinimumFree) {
    control(kDiskFull).visible = true;
    ctx_.desktop.busy(false);
    ctx_.desktop.beep();
    return;  // the window stays open for another disk
  }
  control(kDiskFull).visible = false;
  const std::string name = archive::volumeName(target, volumeNumber_);
  ctx_.glo.OUTFILENAME = common::cut(name, data::glolen::OUTFILENAME);
  if (!common::isBlank(ctx_.glo.PATH) && !ensureDirectory(target)) {
    result_ = 0;
    close();
    return;
  }
  auto created = archive::VolumeWriter::create(fs, name);
  ctx_.desktop.busy(false);
  if (!created) {
    MessageBox box;
    box.id = common::BoxId::VolumeOpenError;
    box.text = "Cannot Open File: " + name;
    box.caption = "Cannot Open File: ";
    box.buttons = common::Cancel;
    ctx_.desktop.message(box);
    result_ = 0;
    close();
    return;
  }
  out_ = std::move(created.value());
  result_ = free;
  close();
}

}  // namespace kestor::backup
