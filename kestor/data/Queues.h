#pragma once
// The global queues: FileList (kept in ascending FNAME order), DirList and
// ShortDirList.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kestor::data {

// One row of the file list (prefix QTB).
struct FileListEntry {
  std::string FNAME;     // STRING(81) upper-case file name
  int32_t FDATE = 0;
  int32_t FTIME = 0;
  int32_t FSIZE = 0;
  uint8_t COMPRESS = 0;  // 1 = store compressed
  // The file's name as the directory spells it ("Sales.tps"): the stored
  // bytes are read from this very file, never from a namesake that differs
  // only in case. Empty: FNAME itself.
  std::string LNAME;
};

class FileList {
 public:
  static constexpr std::size_t kNameLength = 81;
  // Inserts `e` (FNAME cut to 81) keeping ascending FNAME order; a row with an
  // equal name goes after the ones already there.
  void insert(FileListEntry e);
  // Index of the first row whose FNAME equals `name` (upper-cased, trailing
  // blanks ignored); -1 when none.
  long find(const std::string& name) const;
  void erase(std::size_t index);
  void clear() { rows_.clear(); }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  FileListEntry& operator[](std::size_t i) { return rows_[i]; }
  const FileListEntry& operator[](std::size_t i) const { return rows_[i]; }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 private:
  std::vector<FileListEntry> rows_;
};

// DirList: a directory listing with long names, in listing order.
using DirList = std::vector<platform::DirEntry>;

// ShortDirList: a directory listing with short names.
struct ShortDirEntry {
  std::string NAME;  // STRING(13)
  int32_t DATE = 0;
  int32_t TIME = 0;
  int32_t SIZE = 0;
  uint8_t ATTRIB = 0;
};
using ShortDirList = std::vector<ShortDirEntry>;

}  // namespace kestor::data
