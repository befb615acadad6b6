#pragma once
// One volume file of a backup set, written or read record by record through
// platform::FileSystem. Appends are buffered by the platform's File and reads
// come from a read-ahead buffer, so a record is never one system call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Sha256.h"
#include "platform/FileSystem.h"

namespace kestor::archive {

using common::Result;
using common::Status;

// The volume name for `number` in `directory`: "E:\BACKUP\" + "3" + ".BKP".
std::string volumeName(std::string_view directory, int number);

class VolumeWriter {
 public:
  VolumeWriter() = default;  // closed
  VolumeWriter(VolumeWriter&&) noexcept = default;
  VolumeWriter& operator=(VolumeWriter&&) noexcept = default;
  ~VolumeWriter() = default;  // closes silently; call close() to hear of errors

  // Creates `path` (replacing an existing file) through `fs`, open for
  // writing with others denied write access. Fails with the FileSystem's
  // status (3 path not found, 5 access denied, 32 sharing violation, ...).
  static Result<VolumeWriter> create(platform::FileSystem& fs, std::string_view path);
  // The same, `path` made as FileSystem::createNew makes it below `base`:
  // whatever stood at its name is removed (a link as a link), and no link on
  // the way from `base` is followed.
  static Result<VolumeWriter> create(platform::FileSystem& fs, std::string_view path, std::string_view base);

  // Appends one whole record (kRecordSize bytes at `record`).
  Status append(const char* record);
  // Appends `head` encoded as a header, continuation or end record.
  Status append(const FHEAD& head);
  // Appends a data record holding the `n` (1..1024) bytes at `content`.
  Status appendData(const char* content, std::size_t n);

  // Records appended so far (also those whose buffered write may still fail).
  int64_t records() const { return records_; }
  bool isOpen() const { return file_ != nullptr; }

  // Writes what is buffered, syncs it to the medium and closes: a volume
  // closed without error is on its disk (its directory entry needs the
  // directory's sync). A failed write, sync or close shows up here at the
  // latest (disk full: 112; write fault: 29). Closing a closed writer fails
  // with 6 (invalid handle).
  Status close();

  // The size and SHA-256 of every record appended since create(): what the
  // volume must read back as (the set's manifest records it). Call once the
  // volume is closed; the hash then starts afresh.
  Result<FileDigest> digest();

 private:
  explicit VolumeWriter(std::unique_ptr<platform::File> file)
      : file_(std::move(file)), hash_(std::make_unique<Sha256>()) {}
  std::unique_ptr<platform::File> file_;
  std::unique_ptr<Sha256> hash_;  // of the records appended
  int64_t records_ = 0;
};

class VolumeReader {
 public:
  VolumeReader() = default;  // closed
  VolumeReader(VolumeReader&&) noexcept = default;
  VolumeReader& operator=(VolumeReader&&) noexcept = default;
  ~VolumeReader() = default;

  // Opens `path` read-only, others allowed everything. Fails with the
  // FileSystem's status (2 file not found, 3 path not found, 21 not ready...).
  static Result<VolumeReader> open(platform::FileSystem& fs, std::string_view path);
  // A reader over an open file (tests, in-memory sources).
  explicit VolumeReader(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

  // Reads the record at the 1-based byte position `pos` into record[0..1024).
  // Where the file ends inside the record, the bytes past its end are zero and
  // bytes() is less than 1024. A read that starts at or past the end fails
  // with 38 (end of file); bytes() is then 0.
  Status read(int64_t pos, char* record);

  // The number of bytes the last read() took from the file.
  std::size_t bytes() const { return bytes_; }

  // The file's size in bytes.
  Result<int64_t> size();

  bool isOpen() const { return file_ != nullptr; }
  // Closes; further reads fail with 6 (invalid handle).
  Status close();

 private:
  static constexpr std::size_t kReadAhead = 64 * kRecordSize;
  std::unique_ptr<platform::File> file_;
  std::vector<char> buf_;    // file bytes [bufPos_, bufPos_ + buf_.size())
  int64_t bufPos_ = 0;       // 1-based position of buf_[0]; 0 = empty
  bool bufAtEof_ = false;    // the file ended at the end of buf_
  std::size_t bytes_ = 0;
};

}  // namespace kestor::archive
