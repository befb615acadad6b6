#pragma once
// What goes into a backup job besides its target: the figures of the scan's
// list and the choices kestor.ini and the command line make. The "Data
// Backup Check" window (from the globals) and kestor-cli (from its
// arguments) build their jobs through here.

#include <cstddef>
#include <optional>
#include <string>

#include "common/MessageBox.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/data/Queues.h"
#include "kestor/data/Settings.h"

namespace kestor::backup {

// The longest directory, on its drive, a backup writes its set to: the
// backup window's path field holds as much, and the log's destination keeps
// it with its drive.
constexpr std::size_t kTargetPathMax = 60;

// A compressed file is expected to take this percentage of its size.
constexpr int kCompressPercent = 50;

// The choices a command line may make; what it leaves open kestor.ini's
// section "setup" decides.
struct BackupChoices {
  std::string level;            // "fast", "normal", "best"; "": kestor.ini's "level", else the medium
  bool readBack = false;        // read the set back (otherwise "verify=1" decides)
  std::optional<int> keep;      // sets kept in subdirectories (nothing: "keep=N")
  std::string offsite;          // the remote complete sets go to ("": "offsite=")
  std::optional<int> offsiteKeep;  // sets kept there (nothing: "offsite_keep=N", ...)
};

// The job's list and its figures: `files` (the scan's, each with its
// COMPRESS flag), the log's total of their bytes in 64 bits, and the bytes
// the set is expected to take, a compressed file's at `compressPercent`
// percent of its size.
void setFiles(BackupJob& job, const data::FileList& files, int compressPercent);

// The job's level, read-back, generations kept (clamped to 0 ..
// BackupEngine::kMaxKeep) and off-site copy (OffsiteCopy.h's offsiteJob), the
// command line's choices first, then kestor.ini's.
void applyChoices(BackupJob& job, data::Settings& settings, const BackupChoices& choices);

// The build's backup identity as a set's records carry it (up to 40
// characters); blank when the copy was built without one.
std::string backupIdOf(const std::string& identity);
// The box that says a copy has no backup identity ("No Backup ID has been
// set!", Abort), as box `id`: the note at the program's start, or the
// backup's refusal.
common::MessageBox noBackupIdBox(common::BoxId id);

}  // namespace kestor::backup
