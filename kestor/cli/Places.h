#pragma once
// Where the paths of the command line lie, in the engines' terms: a drive
// letter and a directory on that drive. A path may be given as a drive-letter
// path ("E:\BACKUP", "e:/backup") or as a host path ("/mnt/backup",
// "../sets", relative to the working directory of the process). A host path
// is named through the drive that KESTOR_DRIVES maps over it; where none
// does, or where the path below that drive would not fit the field that
// holds it, a free drive letter (Z down to D) is mapped to the directory
// above it for this run.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "common/Status.h"
#include "platform/FileSystem.h"

namespace kestor::cli {

// A directory as the engines name it.
struct DriveDir {
  char letter = 0;
  std::string path;  // "" for the drive's root, else "\DIR\SUB\"
  // "E:\BACKUP\" or "E:\".
  std::string full() const;
};

enum class Need {
  Existing,         // the directory must exist (host paths)
  LastLevelMissing  // the last level may be missing (it is created later)
};

// A drive-letter path as a DriveDir: "/" read as "\", doubled separators
// collapsed, a leading and a trailing "\" given to a path that is not the root.
// Nothing when `given` is not a drive-letter path.
bool isDrivePath(const std::string& given);
DriveDir drivePath(const std::string& given);

// A host path made absolute against `hostCwd` and normalised ("." and ".."
// resolved, no doubled or trailing "/").
std::string absoluteHostPath(const std::string& given, const std::string& hostCwd);

// The drive mapping and the file system of one run, with the extra drive
// letters the command line's host paths needed.
class Places {
 public:
  // `drives`: the KESTOR_DRIVES setting ("" for the default "C=/").
  explicit Places(std::string drives);

  // Places `given`; the path below the drive must fit in `maxPath`
  // characters. Errors name the path and the reason.
  common::Result<DriveDir> place(const std::string& given, Need need, std::size_t maxPath);

  // The file system with every mapping placed so far; its current directory
  // is the process's working directory until the caller changes it.
  platform::FileSystem& fs();

  // The host path a drive-letter path (a directory or a file) stands for
  // under the mapping in force, existing names as they are spelled on disk
  // ("E:\BACKUP\" -> "/mnt/backup/backup"); nothing when its drive is not
  // mapped or not ready.
  std::optional<std::string> hostOf(const std::string& drivePath);
  // A drive-letter path as this program prints it: with its host path
  // beside it ("E:\BACKUP\ (/mnt/backup/backup)"), or alone when there is
  // none.
  std::string named(const std::string& drivePath);

  // The drive setting in force ("C=/;Z=/mnt/long/way").
  const std::string& drives() const { return drives_; }
  const std::string& hostCwd() const { return hostCwd_; }

 private:
  char freeLetter() const;

  std::string drives_;
  std::string hostCwd_;
  std::unique_ptr<platform::FileSystem> fs_;
  bool stale_ = false;  // drives_ changed since fs_ was made
};

}  // namespace kestor::cli
