#pragma once
// Setting up a data directory: the utility's empty tables made where they are
// missing, never replacing one of ours. kestor-cli's init, KESTOR's first
// start in a new data directory and the sample data maker all use it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageBox.h"
#include "common/Status.h"
#include "kestor/data/Records.h"
#include "kestor/data/Store.h"

namespace kestor::data {

// The longest data directory, on its drive, the program keeps (with its
// drive it fills the globals' field of 126).
constexpr std::size_t kDataDirectoryMax = 124;

// What was done to one table file.
struct TableSetUp {
  enum class Outcome { Kept, Created, RowAdded };
  const char* file = "";
  Outcome outcome = Outcome::Kept;
  // A file that was at the name and is not one of our tables, kept under
  // another name: that name, or "" when the name is not known.
  bool keptAside = false;
  std::string movedAside;
  int32_t nextSet = 0;  // CFG: the number the next set will carry
};

struct SetUpResult {
  std::vector<TableSetUp> tables;  // in the order cfg.tps, DMROG.TPS, DMRSels.tps
  common::Status status;           // the first failure; the tables after it are untouched
  const char* failedFile = nullptr;
};

// Makes what is missing of CFG (with its single row: set number 1, drive "1"),
// the backup log and the selection list in the data directory (the current
// directory of store.fs). Our tables found there are kept as they are; a file
// at a table's name that is not one of ours is renamed aside first. The
// tables are left closed.
SetUpResult setUpTables(Store& store);

// The drive choice the backup and restore windows start on, for CFG's DRIVE
// `cfgDrive` ("1" A:, "2" B:, or a drive letter): that choice, unless it is a
// floppy drive with no directory mapped to it (a machine without one); then
// the first letter from C: on that is mapped, or "C" when none is (the run
// then says how to map one).
std::string offeredDrive(platform::FileSystem& fs, std::string_view cfgDrive);

// Whether the data directory is new: it holds neither a CFG table file nor a
// backup log file (names matched in any case).
bool isNewDataDirectory(platform::FileSystem& fs);

// The tables a run of the program works on, opened as its start opens them
// (the frame, and kestor-cli's backup and restore): CFG opened, or, when it
// is missing, created on the question "Cannot Find CFG.TPS!" (a file there
// that is not a CFG table kept aside, said in a box) with its row of set
// number 1; a CFG held by a running copy ends the start ("... Do not run more
// than one copy!"). Then the backup log opened ("File Access Error"), CFG
// held from there on and its row read; a settings file of a first start
// marked valid, with no path yet. Each box goes through `ask`. Returns CFG's
// row, or nothing when the run must end (the tables are closed then).
std::optional<CFGRecord> openTablesForRun(Store& store, const std::function<int(const common::MessageBox&)>& ask);

}  // namespace kestor::data
