#pragma once
// Sets on the medium that the backup log lacks. A set is logged only once it
// is whole and in its place, so a run that stopped between the two (killed,
// or its log write failed) leaves a complete set that no log row names. Such
// a set is found again by its manifest, which names its number, and logged
// from its manifest and the header records of its volumes: the log then
// lists exactly the sets there are.

#include <cstdint>
#include <string>
#include <vector>

#include "common/Status.h"
#include "kestor/data/Records.h"
#include "kestor/data/Tables.h"
#include "platform/FileSystem.h"

namespace kestor::backup {

// The log rows of the set whose volumes and manifest lie in `directory`
// (with its trailing backslash): the set row (destination `directory`,
// date and time those of volume 1's first record) and one item row per stored
// file. Fails when the directory holds no manifest, the manifest cannot be
// read, or the volumes do not read as the set the manifest names (another
// set's volumes beside a stale manifest, a set cut short).
struct LoggedSet {
  data::DMROGMRecord set;
  std::vector<data::DMROGIRecord> items;
};
common::Result<LoggedSet> logRowsFromSet(platform::FileSystem& fs, const std::string& directory,
                                         const std::string& version);

// Writes the set row and its item rows in one transaction: all of them or
// none.
common::Status addLoggedSet(data::LogTables& log, const LoggedSet& rows);

// Looks at the set in `target` (with its trailing backslash) and at each kept
// generation in it, and logs every one whose number is higher than any the
// log holds: a set installed by a run that ended before it could log it. (A
// lower number the log lacks was purged from the log on purpose and stays
// out.) Returns one note per set logged so ("set 13 was on the medium but not
// in the log: logged from its manifest"), or per set that could not be.
std::vector<std::string> logUnloggedSets(platform::FileSystem& fs, data::LogTables& log,
                                         const std::string& target, const std::string& version);

// The same at every place sets went to: the target of each destination the
// log holds and `alsoAt` (the target the settings name, "" for none), each
// looked at once; floppies (A:, B:) are left out, as the disk in the drive
// may be any. Sets found at several places are logged lowest number first.
std::vector<std::string> logUnloggedSetsAtKnownTargets(platform::FileSystem& fs, data::LogTables& log,
                                                       const std::string& version, const std::string& alsoAt);

// The target a logged destination belongs to: the destination itself, or
// the directory above it when its last level is a kept generation.
std::string targetOfDestination(const std::string& destination);

}  // namespace kestor::backup
