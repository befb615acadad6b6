/*
 * Takes the disk offered for the next volume of a running backup. offerDisk works in a fixed
 * order: it looks for volumes of this run among the files the sweep would delete, sweeps, measures
 * the free room, makes the directory and creates the volume, ending at the first step that
 * refuses. heldVolume recognises a volume by its first record, and ensureDirectory makes the one
 * missing level. Boxes for failures go through the caller's `ask`; the one for a disk already used
 * is left to the caller.
 */
#include "kestor/backup/NextDisk.h"

#include <algorithm>
#include <climits>

#include "common/FixedText.h"
#include "kestor/backup/DeleteBkpFiles.h"
#include "kestor/backup/Target.h"

namespace kestor::backup {

namespace {

const char* kCannotCreateDir =
    ":This directory could not be created.  Please check you have used a valid drive and "
    "directory name (max of 8 characters for directory name).";

// Creates the one missing level of `target` on drive `letter`; false after
// the "Error Creating Directory!" box.
bool ensureDirectory(platform::FileSystem& fs, const std::string& target, char letter,
                     const std::function<int(const common::MessageBox&)>& ask) {
  const std::string saved = fs.currentDir();
  bool ok = true;
  // Changing into the directory is the test whether it exists, which is why the current directory
  // is saved above and put back below, on success and failure alike.
  if (!fs.setCurrentDir(target).isOk()) {
    // One level, on the target drive itself (named in full, so that a drive
    // that cannot be reached never sends the directory to another one).
    const std::string dir = directoryToCreate(target);
    const std::string drive = std::string(1, letter) + ":";
    if (!fs.makeDir(drive + dir).isOk()) {
      common::MessageBox box = common::MessageBox::of(common::BoxId::CreateDirectoryError, dir + kCannotCreateDir,
                                                      "Error Creating Directory!", common::Icon::Stop, common::Abort);
      ask(box);
      ok = false;
    }
  }
  fs.setCurrentDir(saved);
  return ok;
}

}  // namespace

const char* const kSweepNoteText =
    "When you click on OK all back up files (ending BKP) will be deleted on the disk presently "
    "in the drive!";

std::string insertDiskText(int volumeNumber) {
  return common::cut("Please insert disk " + std::to_string(volumeNumber), 60);
}

std::optional<int> heldVolume(platform::FileSystem& fs, const std::string& file,
                              const std::vector<WrittenVolume>& written) {
  if (written.empty()) return std::nullopt;
  auto reader = archive::VolumeReader::open(fs, file);
  if (!reader) return std::nullopt;
  archive::Record record{};
  // The first record is enough to know a volume by. A file too short to hold one counts as no
  // volume of this run.
  if (!reader->read(1, record.data()) || reader->bytes() < archive::kHeadSize) return std::nullopt;
  const archive::FHEAD head = archive::decode(record.data());
  if (!head.isHeader() && !head.isContinuation() && !head.isEnd()) return std::nullopt;
  for (const WrittenVolume& v : written) {
    // All four must agree: disk 2 of an earlier run shares its DISKNO with this run's disk 2 and
    // is told apart by the other fields.
    if (head.SYSID == v.SYSID && head.CDATE == v.CDATE && head.CTIME == v.CTIME && head.DISKNO == v.DISKNO)
      return v.DISKNO;
  }
  return std::nullopt;
}

DiskOffered offerDisk(platform::FileSystem& fs, const std::string& cfgDrive, const std::string& path,
                      int volumeNumber, archive::VolumeWriter& out, const std::vector<WrittenVolume>& written,
                      const std::function<int(const common::MessageBox&)>& ask) {
  using Outcome = DiskOffered::Outcome;
  DiskOffered offered;
  // The disk that holds this set's own volumes is never swept.
  for (const std::string& file : bkpFilesToSweep(fs, cfgDrive, path)) {
    if (const std::optional<int> disk = heldVolume(fs, file, written)) {
      offered.outcome = Outcome::AlreadyUsed;
      offered.heldDisk = *disk;
      return offered;
    }
  }
  // Swept before the room is measured, so that the old volumes' bytes count as free: 1,000 bytes
  // free plus 700,000 in old volumes pass the check.
  DeleteBkpFiles(fs, cfgDrive, path, volumeNumber);
  const char letter = targetDriveLetter(cfgDrive);
  // Capped because a figure such as 3,000,000,000 does not fit 32 bits and could turn negative,
  // refusing a disk with ample room.
  offered.free = static_cast<int32_t>(std::min<int64_t>(fs.freeBytes(letter), INT32_MAX));
  if (offered.free < kMinimumFree) {
    offered.outcome = Outcome::Full;
    return offered;
  }
  const std::string target = targetDirectory(cfgDrive, path);
  offered.volume = archive::volumeName(target, volumeNumber);
  // A blank path names no directory level, so there is nothing to make.
  if (!common::isBlank(path) && !ensureDirectory(fs, target, letter, ask)) {
    offered.outcome = Outcome::Failed;
    return offered;
  }
  auto created = archive::VolumeWriter::create(fs, offered.volume);
  if (!created) {
    common::MessageBox box =
        common::MessageBox::of(common::BoxId::VolumeOpenError, "Cannot Open File: " + offered.volume,
                               "Cannot Open File: ", common::Icon::None, common::Cancel);
    ask(box);
    offered.outcome = Outcome::Failed;
    return offered;
  }
  // Reached only once the volume is created; on the other outcomes `out` stays as the caller
  // passed it.
  out = std::move(created.value());
  offered.outcome = Outcome::Taken;
  return offered;
}

common::MessageBox alreadyUsedBox(int disk) {
  common::MessageBox box = common::MessageBox::of(
      common::BoxId::DiskAlreadyUsed,
      "This disk already holds disk " + std::to_string(disk) + " of the backup being made. Please insert a new disk.",
      "Disk Already Used!", common::Icon::Exclamation, common::OK, common::OK);
  return box;
}

}  // namespace kestor::backup
