#pragma once
// The sweep of old volume files (*.BKP, whoever wrote them) from the target
// before a volume is written there.

#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kestor::backup {

// Removes the files matching *.BKP from the target the drive choice `drive`
// (as CFG DRIVE holds it) and the directory `path` on it name:
//   drive A: or B: (`drive` "1" or "2") - in the root of the disk, in every
//     directory of the root and in every directory of those (two levels down);
//   any other drive - in the target directory only (the drive's root when
//     `path` is blank), never elsewhere on that drive.
// Names are collected first (drive, directory and long name, upper-cased) and
// then removed one by one; a file that cannot be removed, or a directory that
// cannot be listed, is passed over silently. Links are never followed: a
// directory reached through a link is not swept, and a link with a volume's
// or manifest's name is removed itself, never what it names. After the volumes, a set's
// manifest (KESTOR.SUM) in any of those directories goes too: it would
// describe volumes that are no longer there. Every other file stays.
// `volumeNumber` is not used.
void DeleteBkpFiles(platform::FileSystem& fs, const std::string& drive, const std::string& path, int volumeNumber);

// The volume files DeleteBkpFiles would remove now, in the order it would
// remove them (the same-disk check looks at each before anything is swept).
std::vector<std::string> bkpFilesToSweep(platform::FileSystem& fs, const std::string& drive,
                                         const std::string& path);

}  // namespace kestor::backup
