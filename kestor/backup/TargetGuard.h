#pragma once
// What the backup may touch in its target directory. It owns a few names
// there: the volumes (N.BKP), the manifest (KESTOR.SUM), the staging
// directory (.kestor-new), the lock file (.kestor-lock) and, with kept
// generations, the directories named like "20261215-132738-SET41". A link at
// any of them is never followed: it is removed as a link, or the run refuses.
// Files are removed only where they are regular files with one of the set's
// names (*.BKP, KESTOR.SUM), in directories reached without following a link.

#include <string>
#include <string_view>

#include "common/Status.h"
#include "platform/FileSystem.h"

namespace kestor::backup {

// Whether `name` is one of a set's file names: *.BKP or KESTOR.SUM (any case).
bool isSetFileName(std::string_view name);

// Removes what a run that was killed left in the staging directory `dir` (the
// target + ".kestor-new", no trailing backslash): its regular *.BKP and
// KESTOR.SUM files, each reached from `target` down without following a link,
// and then the directory itself when nothing else is in it.
// A link at `dir` is removed (the link itself, never what it names), and so is
// a link with a set's file name inside it. Nothing at `dir` is no error. Fails
// with err::AccessDenied, saying so, when a file that is not a directory
// stands at the name (the new set cannot be staged there); fails with the
// file system's status when a file of ours cannot be removed.
common::Status clearStaging(platform::FileSystem& fs, const std::string& target, const std::string& dir);

// Removes a link standing at `path` (the link itself), so that the name can
// be written afresh; anything else there is left as it is.
common::Status removeLinkAt(platform::FileSystem& fs, const std::string& path);

}  // namespace kestor::backup
