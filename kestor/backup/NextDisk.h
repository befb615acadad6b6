#pragma once
// The backup's change to its next disk on drive A: or B:, without a window:
// what the person is asked ("Please insert disk N"), what becomes of the disk
// offered, and the boxes. The "Data Back Up" window (GetNext) and
// kestor-cli's backup host ask through their own faces and take the disk
// through here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/BackupEngine.h"
#include "platform/FileSystem.h"

namespace kestor::backup {

// What the wait for the next disk shows.
constexpr const char* kNextDiskTitle = "Data Back Up";
constexpr const char* kDiskFullText = "DISK FULL";  // shown once a disk was refused for want of room
std::string insertDiskText(int volumeNumber);      // "Please insert disk N" (at most 60 characters)
extern const char* const kSweepNoteText;            // OK deletes the disk's .BKP files

// Below this many free bytes a disk is refused ("DISK FULL").
constexpr int32_t kMinimumFree = 5000;

// The disk number of the volume of this run that a *.BKP file holds, or
// nothing when it holds none (another set, or not a volume at all).
std::optional<int> heldVolume(platform::FileSystem& fs, const std::string& file,
                              const std::vector<WrittenVolume>& written);

// What became of the disk offered.
struct DiskOffered {
  enum class Outcome {
    Taken,        // the volume is created and open: `free` bytes are free on the disk
    AlreadyUsed,  // the disk holds disk `heldDisk` of this run: nothing swept; say alreadyUsedBox and wait on
    Full,         // fewer than kMinimumFree bytes free (old volumes swept): show kDiskFullText and wait on
    Failed,       // the directory or the volume could not be made (said through `ask`): give up
  };
  Outcome outcome = Outcome::Failed;
  int32_t free = 0;
  int heldDisk = 0;
  std::string volume;  // the volume's name (once the disk had room)
};

// The disk now in the drive of the target (`cfgDrive` "1" or "2", directory
// `path`) offered for volume `volumeNumber`: a disk holding a volume of
// `written` (this run's own) is refused before anything is swept; otherwise
// its old *.BKP files go (DeleteBkpFiles.h), the room is checked, the
// target's one missing level is made ("Error Creating Directory!") and the
// volume created in `out` ("Cannot Open File: "), each box through `ask`.
DiskOffered offerDisk(platform::FileSystem& fs, const std::string& cfgDrive, const std::string& path,
                      int volumeNumber, archive::VolumeWriter& out, const std::vector<WrittenVolume>& written,
                      const std::function<int(const common::MessageBox&)>& ask);

// "Disk Already Used!": this disk already holds disk `disk` of the backup.
common::MessageBox alreadyUsedBox(int disk);

}  // namespace kestor::backup
