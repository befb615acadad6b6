#pragma once
// The volume being read by the restore windows (InFile): its name, the open
// reader, the 1024-byte record buffer and what the last file operation said.
// Volumes are only ever read: they are opened read-only, so a write-protected
// disk serves as well as any other.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Status.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

class InFile {
 public:
  // Closes what is open and opens `name` for reading. The status is also
  // kept as the last operation's.
  common::Status open(platform::FileSystem& fs, const std::string& name);

  // Reads the 1024 bytes at the 1-based byte position `pos` into the record
  // buffer (zeros past the end of the file). A read that starts at or past the
  // end fails with 38 and leaves the buffer as it was.
  common::Status read(int64_t pos);

  void close() { reader_.close(); }
  // Takes `reader`, the volume `name` opened elsewhere, as the open volume.
  void adopt(std::string name, archive::VolumeReader reader) {
    reader_ = std::move(reader);
    name_ = std::move(name);
    bytes_ = 0;
    last_ = common::Status::ok();
  }
  // Hands the open volume to a reader of the set (name() stays); the InFile
  // is then closed.
  archive::VolumeReader release() {
    archive::VolumeReader out = std::move(reader_);
    reader_ = archive::VolumeReader();
    return out;
  }
  bool isOpen() const { return reader_.isOpen(); }

  const std::string& name() const { return name_; }
  archive::Record& record() { return record_; }
  const archive::Record& record() const { return record_; }
  archive::FHEAD head() const { return archive::decode(record_.data()); }
  // The bytes the last read took from the file (0 after a failed one).
  std::size_t bytes() const { return bytes_; }
  // The last file operation: ok, or the failure with its code and text.
  const common::Status& last() const { return last_; }

 private:
  std::string name_;
  archive::VolumeReader reader_;
  archive::Record record_{};
  std::size_t bytes_ = 0;
  common::Status last_;
};

}  // namespace kestor::restore
