/*
 * Writes and reads volume files in records of kRecordSize bytes. A writer sends every form of
 * append through append(const char*), which also hashes the record, so digest() can describe the
 * volume after close() without reading it back. A reader serves records from one read-ahead buffer
 * and goes to the file when the wanted position is not covered. Both signal a closed state by a
 * null file_.
 */
#include "kestor/archive/Volume.h"

#include <algorithm>
#include <cstring>

#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::archive {

std::string volumeName(std::string_view directory, int number) {
  std::string name = std::to_string(number) + ".BKP";
  if (directory.empty()) return name;
  return platform::joinPath(directory, name);
}

// ---- VolumeWriter ----

Result<VolumeWriter> VolumeWriter::create(platform::FileSystem& fs, std::string_view path) {
  auto file = fs.create(path);
  if (!file) return file.status();
  return VolumeWriter(std::move(file.value()));
}

Result<VolumeWriter> VolumeWriter::create(platform::FileSystem& fs, std::string_view path, std::string_view base) {
  auto file = fs.createNew(path, base);
  if (!file) return file.status();
  return VolumeWriter(std::move(file.value()));
}

Status VolumeWriter::append(const char* record) {
  if (!file_) return platform::error(platform::err::InvalidHandle);
  Status s = file_->append(record, kRecordSize);
  // Count and hash advance together, and not for a record whose append failed, so both describe
  // the same records.
  if (s) {
    ++records_;
    hash_->update(record, kRecordSize);
  }
  return s;
}

Status VolumeWriter::append(const FHEAD& head) {
  Record r = encode(head);
  return append(r.data());
}

Status VolumeWriter::appendData(const char* content, std::size_t n) {
  Record r;
  makeDataRecord(content, n, r.data());
  return append(r.data());
}

Status VolumeWriter::close() {
  if (!file_) return platform::error(platform::err::InvalidHandle);
  Status s = file_->sync();
  // The file is closed even when the sync failed, and the first error is the one returned. hash_
  // outlives file_ for digest().
  Status closed = file_->close();
  if (s) s = closed;
  file_.reset();
  return s;
}

Result<FileDigest> VolumeWriter::digest() {
  if (!hash_) return platform::error(platform::err::InvalidHandle);
  FileDigest d;
  // The size must be taken before hex(), which resets the byte count to 0.
  d.size = hash_->bytes();
  auto hex = hash_->hex();
  if (!hex) return hex.status();
  d.sha256 = std::move(hex.value());
  return d;
}

// ---- VolumeReader ----

Result<VolumeReader> VolumeReader::open(platform::FileSystem& fs, std::string_view path) {
  auto file = fs.open(path, platform::OpenMode::ReadShared);
  if (!file) return file.status();
  return VolumeReader(std::move(file.value()));
}

Status VolumeReader::read(int64_t pos, char* record) {
  bytes_ = 0;
  if (!file_) return platform::error(platform::err::InvalidHandle);
  if (pos < 1) return platform::error(platform::err::InvalidParameter);

  const int64_t bufEnd = bufPos_ + static_cast<int64_t>(buf_.size());
  // The buffer serves a whole record, or a partial one when the file is known to end there. For a
  // 2500-byte file read from 1, bufEnd is 2501: the record at 2049 gets 452 bytes and 572 zeros,
  // without another file read.
  const bool inBuffer = bufPos_ > 0 && pos >= bufPos_ &&
                        (pos + static_cast<int64_t>(kRecordSize) <= bufEnd ||
                         (bufAtEof_ && pos <= bufEnd));
  if (!inBuffer) {
    buf_.resize(kReadAhead);
    auto got = file_->readAt(pos, buf_.data(), kReadAhead);
    if (!got) {
      // The buffer was resized for the failed read and no longer matches bufPos_, so it is
      // dropped; the next read() must go to the file.
      buf_.clear();
      bufPos_ = 0;
      bufAtEof_ = false;
      return got.status();
    }
    buf_.resize(*got);
    bufPos_ = pos;
    bufAtEof_ = *got < kReadAhead;
  }

  const int64_t offset = pos - bufPos_;
  const std::size_t avail = buf_.size() - static_cast<std::size_t>(offset);
  // Reached when pos is exactly the end of the buffered file, or when the file returned no bytes.
  if (avail == 0) return platform::error(platform::err::HandleEof);
  const std::size_t n = std::min(avail, kRecordSize);
  std::memcpy(record, buf_.data() + offset, n);
  if (n < kRecordSize) std::memset(record + n, 0, kRecordSize - n);
  bytes_ = n;
  return Status::ok();
}

Result<int64_t> VolumeReader::size() {
  if (!file_) return platform::error(platform::err::InvalidHandle);
  return file_->size();
}

Status VolumeReader::close() {
  if (!file_) return platform::error(platform::err::InvalidHandle);
  Status s = file_->close();
  file_.reset();
  buf_.clear();
  bufPos_ = 0;
  bufAtEof_ = false;
  return s;
}

}  // namespace kestor::archive
