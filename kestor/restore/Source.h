#pragma once
// Where a restore finds its volumes: the names and masks built from the
// source drive (CFG:DRIVE) and the source directory (GLO:PATH), and the rule
// that picks a volume out of a directory listing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace kestor::restore {

// "A:" for CFG:DRIVE "1", "B:" for "2", otherwise the drive letter and ":".
std::string drivePart(std::string_view cfgDrive);

// The name of volume `disk` on the source: the drive part, GLO:PATH without
// trailing blanks, the number and ".BKP" ("A:\BACKUP\2.BKP"); with a blank
// path the drive part, "\", the number and ".BKP" ("A:\1.BKP").
std::string volumeName(std::string_view cfgDrive, std::string_view path, long disk);

// A source path as the restore keeps it in GLO:PATH: blank for the root,
// otherwise starting and ending with "\" ("BACKUP" -> "\BACKUP\").
std::string sourcePath(std::string_view path);

// A directory name ending in "\" (blank stays blank).
std::string withBackslash(std::string_view dir);

// The mask of the source's volumes: the drive part, the path and "*.BKP", or
// the drive part and "\*.BKP" with a blank path ("E:\*.BKP", "B:\DATA\*.BKP").
std::string volumeMask(std::string_view cfgDrive, std::string_view path);

// The volume a listing offers. For each entry in listing order the first
// `cut` characters of its long name (blank-padded) are taken, the first "."
// among their first 13 characters is found (the 14th character stands in when
// there is none) and the three characters after it, upper-cased, must read
// "BKP". The first entry that qualifies is chosen; when none does, the last
// entry's name (cut likewise); blank for an empty listing. The picker cuts
// names to 90 characters, the disk information window to 15.
std::string chooseVolume(const std::vector<platform::DirEntry>& entries, std::size_t cut);

// The drive part, the path (or "\" when blank) and `name`, trailing blanks removed.
std::string candidateName(std::string_view cfgDrive, std::string_view path, std::string_view name);

// Text of the "No Backup File Found!" box; callers append what follows "(".
constexpr const char* kNoBackupText =
    "Backup files have an \"ending\" of BKP (as in 1.BKP).No backup files have been found on "
    "this diskette. (";
// Its caption, followed by the error text.
constexpr const char* kNoBackupCaption = "No Backup File Found!  ";

}  // namespace kestor::restore
