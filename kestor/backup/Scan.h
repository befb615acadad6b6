#pragma once
// The scan of the data directory before every backup, with no window: its
// files of the mask ("*.TPS"), less the utility's own tables and a few named
// files, as the backup's file list with their date, time, size and compress
// flag, the byte total, and what was left out and why. The "Information"
// window (ReadFileInfo) and kestor-cli both scan through here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "common/Status.h"
#include "kestor/data/Queues.h"
#include "platform/FileSystem.h"

namespace kestor::backup {

// Files larger than this many bytes are compressed, unless compression is off.
constexpr int32_t kCompressMin = 5000;

// What to scan and how its files are to be stored.
struct ScanJob {
  // The files to list, relative to the current directory (the data
  // directory) unless it names a directory of its own.
  std::string mask = "*.TPS";
  // Files larger than `compressMin` bytes are compressed when
  // `useCompression` is set; the others are stored as they are.
  bool useCompression = true;
  int32_t compressMin = kCompressMin;
};

// What the scan found.
struct ScanResult {
  // The listing of the mask; a failure means nothing was scanned (the list
  // is empty and a backup must not run on it).
  common::Status listed = common::Status::ok();
  data::DirList listing;       // the directory's entries as listed
  data::FileList files;        // the files to back up, each with its COMPRESS flag
  int64_t total = 0;           // their bytes
  // Names the set cannot carry, "NAME (reason)": left out of the list.
  std::vector<std::string> leftOut;
  // Empty tables, "NAME (empty)": left out, with nothing in them to lose.
  std::vector<std::string> empty;
  // Files over 2,147,483,647 bytes, "NAME (N bytes)", which no set can store:
  // the backup is refused.
  std::vector<std::string> tooLarge;
  // Groups of listed files whose names differ only in case ("Sales.tps,
  // SALES.TPS"), which a set cannot hold apart: the backup is refused.
  std::vector<std::string> clashes;

  // The backup may not run on this list (tooLarge or clashes).
  bool refused() const { return !tooLarge.empty() || !clashes.empty(); }
};

// Lists `job.mask` on `fs` and judges each entry: directories, hidden and
// system files are passed over; a file over 2^31-1 bytes goes to tooLarge,
// an empty one to empty, one whose name archive::nameFault refuses to
// leftOut; the rest go into the list, those over job.compressMin bytes
// marked to be compressed when job.useCompression. The utility's own tables
// and programs (CFG.TPS, DMROG.TPS, DMRSELS.TPS, KESTOR.EXE, ...) are then
// removed, each name once per list it is on. Names in the lists are shown as
// a message shows them (control characters in caret notation, "|" as "!").
ScanResult scanDataDirectory(platform::FileSystem& fs, const ScanJob& job);

// The boxes of a scan, shown alike by every face of the backup:
// "Error Reading Directory! " + the error ("Cannot Read Directory: " +
// `directory` + ".  Nothing has been backed up.", Cancel) for a listing that
// failed;
common::MessageBox readErrorBox(const std::string& directory, const common::Status& listed);
// "Backup Refused!" for a scan the backup may not run on (names differing
// only in case first, then files too large), nothing otherwise;
std::optional<common::MessageBox> refusalBox(const ScanResult& scan);
// "Files Not Backed Up!", naming the files left out, once the backup
// completed.
common::MessageBox leftOutBox(const std::vector<std::string>& leftOut);

}  // namespace kestor::backup
