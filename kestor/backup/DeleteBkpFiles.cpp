#include "kestor/backup/DeleteBkpFiles.h"

#include <string>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/Manifest.h"
#include "kestor/backup/Target.h"

namespace kestor::backup {

namespace {

using platform::ListKind;

// A directory itself, never a link to one: the sweep does not leave the
// place it was given.
bool isDirectoryEntry(const platform::DirEntry& e) {
  return e.kind == platform::EntryKind::Directory && e.LNAME != "." && e.LNAME != "..";
}

// Adds `dir` + each *.BKP file of `dir` (and with `manifests` the set's
// manifest there), upper-cased, to `out`.
void collectVolumes(platform::FileSystem& fs, const std::string& dir, std::vector<std::string>& out,
                    bool manifests) {
  auto files = fs.list(dir + (manifests ? std::string(archive::kManifestName) : std::string("*.BKP")),
                       ListKind::NormalFiles);
  if (!files) return;
  for (const auto& e : *files) {
    if (e.LATTRIB & platform::ATTR_DIRECTORY) continue;
    // A regular file, or a link at a set's name: removing the link never
    // touches what it names.
    if (e.kind != platform::EntryKind::Regular && e.kind != platform::EntryKind::Link) continue;
    out.push_back(common::upper(dir + e.LNAME));
  }
}

// The directories directly below `dir`, each as `dir` + name + "\".
std::vector<std::string> subdirectories(platform::FileSystem& fs, const std::string& dir) {
  std::vector<std::string> out;
  auto entries = fs.list(dir + "*.*", ListKind::FilesAndDirectories);
  if (!entries) return out;
  for (const auto& e : *entries) {
    if (isDirectoryEntry(e)) out.push_back(dir + e.LNAME + "\\");
  }
  return out;
}

// The volumes (with `manifests` the manifests instead) that the sweep
// removes, in the order it removes them.
std::vector<std::string> toSweep(platform::FileSystem& fs, const std::string& drive, const std::string& path,
                                 bool manifests) {
  std::vector<std::string> doomed;
  if (isRemovableChoice(drive)) {
    const std::string root = std::string(1, targetDriveLetter(drive)) + ":\\";
    collectVolumes(fs, root, doomed, manifests);
    for (const std::string& first : subdirectories(fs, root)) {
      collectVolumes(fs, first, doomed, manifests);
      for (const std::string& second : subdirectories(fs, first)) {
        collectVolumes(fs, common::upper(second), doomed, manifests);
      }
    }
  } else {
    // Only the chosen directory: *.BKP files elsewhere on a fixed or network
    // drive belong to someone else.
    collectVolumes(fs, targetDirectory(drive, path), doomed, manifests);
  }
  return doomed;
}

}  // namespace

std::vector<std::string> bkpFilesToSweep(platform::FileSystem& fs, const std::string& drive,
                                         const std::string& path) {
  return toSweep(fs, drive, path, false);
}

void DeleteBkpFiles(platform::FileSystem& fs, const std::string& drive, const std::string& path,
                    int /*volumeNumber*/) {
  for (const std::string& name : bkpFilesToSweep(fs, drive, path)) fs.remove(name);
  // A manifest goes with the volumes it describes.
  for (const std::string& name : toSweep(fs, drive, path, true)) fs.remove(name);
}

}  // namespace kestor::backup
