#pragma once
// Kept generations: with a number of sets to keep, each set goes into its own
// subdirectory of the target directory, named after the run's date, time and
// set number:
//
//   YYYYMMDD-HHMMSS-SETn     20261215-132738-SET41  (set -2: 20261215-132738-SET-2)
//
// Names of the same width sort by date and time as text; the set number tells
// apart two sets made in the same second. Only directories whose whole name
// has this form (letters in any case, a real calendar date and clock time) are
// taken for generations; everything else in the target is left alone.
// After a new set is complete, the oldest generations beyond the number kept
// are removed (oldest by date and time, then set number), never the new one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "kestor/data/Tables.h"
#include "platform/FileSystem.h"

namespace kestor::backup {

struct Generation {
  std::string name;  // the subdirectory's name as the target holds it
  int32_t date = 0;  // date number (0: no date, written as 00000000)
  int32_t time = 0;  // time number to the second (hundredths 0)
  int32_t set = 0;   // set number
};

// The subdirectory name of the set `set` made at date number `date` and time
// number `time` (hundredths dropped).
std::string generationName(int32_t date, int32_t time, int32_t set);

// The generation a subdirectory name stands for; nothing when the name does
// not have the form above.
std::optional<Generation> parseGenerationName(std::string_view name);

// Older: earlier date, then earlier time, then lower set number.
bool olderGeneration(const Generation& a, const Generation& b);

// The generations in `target` (a directory, with or without its trailing
// backslash), oldest first: directories only, never a link with such a name. Fails with the FileSystem's status when the target
// cannot be listed.
common::Result<std::vector<Generation>> listGenerations(platform::FileSystem& fs, std::string_view target);

// Which of `generations` go when `keep` are kept (at least 1): the oldest
// beyond that number, oldest first. The one named `newest` (the set just made)
// is never among them, even when a clock set back made it look older.
std::vector<Generation> generationsToRemove(std::vector<Generation> generations, int keep,
                                            std::string_view newest);

// The generation of set `set` (the newest when the number was used twice).
std::optional<Generation> findGeneration(const std::vector<Generation>& generations, int32_t set);

// The directory of set `set` among the generations of `target`, with its
// trailing backslash ("E:\BACKUP\20261215-132738-SET41\"); nothing when no
// generation has that number. Fails when the target cannot be listed.
common::Result<std::optional<std::string>> findSetDirectory(platform::FileSystem& fs, std::string_view target,
                                                            int32_t set);

// A kept set found again: its directory (with its trailing backslash) and
// whether the backup log named it.
struct KeptSet {
  std::string directory;
  bool throughLog = false;
};

// The directory of set `set` among the generations of `target`: the one the
// backup log's row of that set names as its destination (its last level,
// looked for in `target`, so that a set is found wherever the target's drive
// is mapped today), or else, when the log is missing (`log` null), lacks the
// set or names another place, the newest generation whose name carries that
// set number. Fails when neither finds one (err::PathNotFound, saying so) or
// the target cannot be listed.
common::Result<KeptSet> findKeptSet(platform::FileSystem& fs, data::LogTables* log, std::string_view target,
                                    int32_t set);

// Removes generation `generation` of `target`: its volumes (*.BKP) and its
// manifest (regular files only: a link there is left, never followed), then
// the directory itself. Other files are never removed: a
// directory that still holds any stays, and the result says so
// (err::DirNotEmpty). A volume that cannot be removed fails with its status.
common::Status removeGeneration(platform::FileSystem& fs, std::string_view target, const Generation& generation);

}  // namespace kestor::backup
