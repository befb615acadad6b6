#pragma once
// What the first record of a volume on the restore source says (the writer's
// version, the set and disk numbers, the date and time of the backup, the file
// the volume begins with), read without a window: the "Disk Information"
// window (DiskInfo) and kestor-cli's info show it alike, and the picker takes
// its set number. It only reads; the volume is judged by the set reader's
// rules (archive::judgeVolume) as a volume of no known number, and what is
// shown is what the record holds, whatever the verdict.

#include <string>

#include "common/MessageBox.h"
#include "common/Status.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/SetReader.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

// The title of the window that shows it.
constexpr const char* kDiskInfoTitle = "Disk Information";

struct FirstRecord {
  std::string volume;                            // the volume read
  common::Status opened = common::Status::ok();  // a failure: nothing was read
  archive::FHEAD head;                           // what was read, over a cleared record
  archive::VolumeVerdict verdict;                // the reader's, of the volume as any volume

  // Its first record can start a volume of a backup set (a file header, a
  // continuation or an end record): it holds one, and it is one of these.
  bool startsVolume() const {
    return verdict.read && !verdict.has(archive::VolumeFault::NotAStart);
  }
};

// Finds the first volume the source's listing offers (`cfgDrive` "1" A:,
// "2" B: or a drive letter, and `path`; each listed name cut to `cut`
// characters, see chooseVolume), and reads its first 500 bytes over a
// cleared record (a short volume gives what could be read).
FirstRecord readFirstRecord(platform::FileSystem& fs, const std::string& cfgDrive, const std::string& path,
                            std::size_t cut = 15);

// "No Backup File Found!" for a volume that could not be opened.
common::MessageBox noBackupFoundBox(const FirstRecord& first);

// The fields as they are shown, each beside its label.
struct FirstRecordTexts {
  static constexpr const char* kVersionLabel = "Backed up with version:";
  static constexpr const char* kDateLabel = "Date of backup:";
  static constexpr const char* kTimeLabel = "Time of backup:";
  static constexpr const char* kSetLabel = "Backup set:";
  static constexpr const char* kDiskLabel = "Disk #:";
  static constexpr const char* kFirstFileLabel = "First file on this disk:";
  std::string version, date, time, set, disk, firstFile;
};
FirstRecordTexts firstRecordTexts(const archive::FHEAD& head);

}  // namespace kestor::restore
