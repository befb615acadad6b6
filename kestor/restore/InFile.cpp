/*
 * Opens a volume and reads records from it, keeping each outcome in last_.
 */
#include "kestor/restore/InFile.h"

#include <algorithm>

namespace kestor::restore {

common::Status InFile::open(platform::FileSystem& fs, const std::string& name) {
  reader_.close();
  name_ = name;
  bytes_ = 0;
  auto opened = archive::VolumeReader::open(fs, name);
  if (!opened) {
    last_ = opened.status();
    return last_;
  }
  reader_ = std::move(opened.value());
  last_ = common::Status::ok();
  return last_;
}

// Reading into a local buffer first keeps record_ intact when the read fails, though bytes_ still
// drops to 0.
common::Status InFile::read(int64_t pos) {
  archive::Record buf{};
  common::Status st = reader_.read(pos, buf.data());
  bytes_ = st ? reader_.bytes() : 0;
  if (st) record_ = buf;
  last_ = st;
  return st;
}

}  // namespace kestor::restore
