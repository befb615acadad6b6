#pragma once
// Where a backup goes: the target directory derived from the drive choice
// (CFG DRIVE: "1" = A:, "2" = B:, else a drive letter) and the optional path,
// the removable drives A: and B:, the number of disks a set needs and the
// compression level it is written with.

#include <cstdint>
#include <string>
#include <string_view>

#include "kestor/archive/Codec.h"

namespace kestor::backup {

// The drive letter a DRIVE value stands for: 'A' for "1", 'B' for "2",
// otherwise its own first character (blank when it is empty).
char targetDriveLetter(std::string_view cfgDrive);

// True when DRIVE names one of the removable drives A: or B: ("1" or "2"). Only
// there is a disk checked, free space measured and the volume changed.
bool isRemovableChoice(std::string_view cfgDrive);

// The target directory (up to 90 characters):
//   "1" -> "A:\" or "A:" + path;  "2" -> "B:\" or "B:" + path;
//   X   -> "X:\" or "X:" + path, with a backslash appended when missing.
// `path` is GLO:PATH; blank means the drive's root.
std::string targetDirectory(std::string_view cfgDrive, std::string_view path);

// The directory to create for a missing target: the target directory without
// its drive letter, colon and trailing backslash ("E:\BACKUP\" -> "\BACKUP").
std::string directoryToCreate(std::string_view target);

// Disk capacities the estimate assumes.
constexpr int64_t kFloppyCapacity = 1400000;   // 1.4 MB diskette
constexpr int64_t kLs120Capacity = 120000000;  // 120 MB LS120 disk

// The byte total assumed when compression is chosen: `fsizes` x `percent` /
// 100, the fraction dropped.
int32_t compressedEstimate(int32_t fsizes, int percent);

// Disks needed for `fsizes` bytes: fsizes / capacity (fraction dropped) + 1,
// the capacity being that of 1.4 MB diskettes when `floppySize` is 1 and of
// LS120 disks otherwise. 0 bytes need 1 disk; 1,400,000 need 2.
int32_t disksRequired(int32_t fsizes, int32_t floppySize);

// A disk with no more free space than this (floppies, LS120 disks) is small:
// there the disk, not the processor, sets the pace and every byte saved is
// fewer disks to change.
constexpr int64_t kSmallMedium = 120LL * 1024 * 1024;

// The compression level of a backup: the one `asked` names ("fast", "normal"
// or "best": the command line's --level, else kestor.ini's "level") when it
// names one; otherwise Best on drive A: or B: (`removable`) when the disk has
// at most kSmallMedium bytes free, Normal everywhere else.
archive::Level compressionLevel(std::string_view asked, bool removable, int64_t freeBytes);

}  // namespace kestor::backup
