#pragma once
// Verification of a backup set without writing anything: the set is read
// volume after volume by the format's reading rules (kestor/archive's
// SetReader: record kinds, volume order, one set number throughout, every
// file's stored size), every compressed image is inflated in memory chunk by
// chunk on every core through the image inflater that restores use (the
// zlib format's own check catches damage) and, on request, every stored file
// is compared with the live file of the data directory (size, date, time,
// content).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Status.h"
#include "kestor/archive/SetReader.h"
#include "platform/FileSystem.h"

namespace kestor::cli {

struct FileVerdict {
  enum Kind { Ok, Differs, Damaged };
  Kind kind = Ok;
  std::string name;          // the stored name (FNAME, trailing blanks removed)
  bool compressed = false;   // stored as a compressed image
  int64_t stored = 0;        // bytes stored in the volumes (FSIZE)
  int64_t size = 0;          // bytes of the file itself (the image's plain bytes when compressed)
  std::string why;           // what differs, or what is damaged
};

struct VerifyOptions {
  bool compare = false;         // compare with the live files of `fs`'s current directory
  std::string backupIdentity;   // this installation's identity (a set stamped with another is refused by a restore)
  unsigned threads = 0;         // workers that inflate chunks: 0 one per core, 1 on the calling thread
  // How far the reading has come: the file in hand and the bytes of the
  // volumes read so far (1024 a record). Called on the reading thread.
  std::function<void(const std::string& file, int64_t read)> progress;
};

struct VerifyReport {
  common::Status set;           // ok, or why the set could not be read to its end record
  archive::SetSummary summary;  // what was read (whole only when `set` is ok)
  int32_t SYSID = 0;            // the set's number, from volume 1
  int volumes = 0;              // volumes opened
  int ok = 0, differs = 0, damaged = 0;
};

// Reads the set whose volumes `open` opens and calls `report` for each stored
// file once it has been judged. A file the set breaks off in is reported as
// damaged with the set's own reason.
VerifyReport verifySet(platform::FileSystem& fs, const archive::SetReader::OpenVolume& open,
                       const VerifyOptions& options, const std::function<void(const FileVerdict&)>& report);

// The line printed for a file: "ok       NAME  ...", "differs  NAME  why",
// "damaged  NAME  why".
std::string verdictLine(const FileVerdict& v);

}  // namespace kestor::cli
