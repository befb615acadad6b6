#include "kestor/backup/TargetGuard.h"

#include "kestor/backup/BackupEngine.h"

#include "common/FixedText.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/SetLock.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::backup {

bool isSetFileName(std::string_view name) {
  return platform::matchesMask(name, "*.BKP") || common::sameTextNoCase(name, archive::kManifestName);
}

common::Status removeLinkAt(platform::FileSystem& fs, const std::string& path) {
  if (fs.entryKind(path) != platform::EntryKind::Link) return common::Status::ok();
  return fs.remove(path);
}

common::Status clearStaging(platform::FileSystem& fs, const std::string& target, const std::string& dir) {
  switch (fs.entryKind(dir)) {
    case platform::EntryKind::Missing:
      return common::Status::ok();
    case platform::EntryKind::Link:
      return fs.remove(dir);
    case platform::EntryKind::Directory:
      break;
    case platform::EntryKind::Regular:
    case platform::EntryKind::Other:
      return common::Status::error(platform::err::AccessDenied,
                                   dir + " is not a directory the backup made: the new set cannot be staged "
                                         "there. Remove or rename it and back up again.");
  }
  auto entries = fs.list(dir + "\\*.*", platform::ListKind::NormalFiles);
  if (!entries) return entries.status();
  for (const platform::DirEntry& e : *entries) {
    if (!isSetFileName(e.LNAME)) continue;
    if (e.kind != platform::EntryKind::Regular && e.kind != platform::EntryKind::Link) continue;
    // From the target down: a link swapped in for the directory since it
    // was listed is not followed.
    if (common::Status st = fs.removeBelow(dir + "\\" + e.LNAME, target); !st) return st;
  }
  // A directory holding anything else is left in place; the run writes its
  // own files into it.
  (void)fs.removeDir(dir);
  return common::Status::ok();
}

// ---------------------------------------------------------------------------
// The backup engine's guard of its target.

namespace {

// The guard's boxes: OK alone, and it is the default.
common::MessageBox okBox(common::BoxId id, std::string text, std::string caption, common::Icon icon) {
  common::MessageBox b = common::MessageBox::of(id, std::move(text), std::move(caption), icon, common::OK, common::OK);
  return b;
}

}  // namespace

bool BackupEngine::guardTarget(bool removable, char letter) {
  platform::FileSystem& fs = store_.fs;
  if (!removable) {
    // A mount point with nothing mounted: the disk below it is not the medium.
    const common::Status there = fs.mounted(letter);
    if (!there.isOk()) {
      refuse(there.text());
      return false;
    }
  }
  // A target that is not there yet is locked once it is made.
  if (removable || fs.isDirectory(target_)) {
    if (!lockTarget(removable)) return false;
  }
  if (removable) return true;
  // What a killed run left in the staging directory, now that no other run
  // can be writing it.
  const common::Status cleared = clearStaging(fs, target_, target_ + kStagingDir);
  if (!cleared.isOk()) stagingProblem_ = cleared.text();
  return true;
}

bool BackupEngine::lockTarget(bool removable) {
  // On A: and B: a disk is one writer's anyway: the lock is the data
  // directory's, so that two runs from it never take turns with one drive.
  const std::string dir = removable ? savedDir_ : target_;
  auto held = archive::lockSetDirectory(store_.fs, dir, platform::LockMode::Exclusive, job_->lockWaitMs);
  if (held) {
    lock_ = std::move(held.value());
    return true;
  }
  if (held.status().code() == platform::err::SharingViolation) {
    report_.outcome = BackupReport::Outcome::Cancelled;
    host_.busy(false);
    host_.ask(okBox(common::BoxId::TargetBusy,
                    "The backup has not started: " + std::string(archive::kTargetBusy) + " (" + target_ +
                        ").|Nothing has been changed. Back up again once the other backup has ended.",
                    "Backup Target In Use!", common::Icon::Exclamation));
    return false;
  }
  refuse("the lock of " + dir + " (" + std::string(archive::kLockName) + ") could not be taken: " +
         held.status().text());
  return false;
}

void BackupEngine::refuse(const std::string& why) {
  report_.outcome = BackupReport::Outcome::Failed;
  report_.notes.push_back(why);
  host_.busy(false);
  host_.ask(okBox(common::BoxId::BackupRefused,
                  "The backup to " + target_ + " was refused: " + why + "||Nothing has been written.",
                  "Backup Refused!", common::Icon::Stop));
}

}  // namespace kestor::backup
