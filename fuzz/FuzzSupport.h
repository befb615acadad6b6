/*
 * Stands in for files, windows and disks so that code can run unattended over fuzzed bytes. An
 * input is cut into volumes, and a volume's bytes can be wrapped in a memory file for a reader to
 * open. Message boxes get an answer without a user, and a modal window that still waits for one
 * after opening ends the process. Calls that change the disk have their host path resolved and
 * judged before the wrapped file system acts, so a stray write becomes an abort instead of damage.
 */
#pragma once
// Pieces the fuzz targets share: a file held in memory, a Desktop that takes
// every box's default, a FileSystem that stops the process on any change
// outside one directory, and an input cut into volumes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Desktop.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace fuzzsupport {

// A read-only file over bytes in memory.
class MemoryFile : public platform::File {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  // Positions count from 1. In a 10-byte file, readAt(8, buf, 5) starts at offset 7, copies the 3
  // bytes left and returns 3, so a short read is a success with a smaller count. An empty file
  // gives HandleEof for every position.
  platform::Result<std::size_t> readAt(int64_t pos, char* buf, std::size_t n) override {
    if (closed_) return platform::error(platform::err::InvalidHandle);
    // Must come before the arithmetic below: a pos of 0 would wrap to a huge offset, and one well
    // past the end would make the remaining length wrap.
    if (pos < 1 || pos > static_cast<int64_t>(bytes_.size())) return platform::error(platform::err::HandleEof);
    const std::size_t at = static_cast<std::size_t>(pos - 1);
    const std::size_t k = std::min(n, bytes_.size() - at);
    std::memcpy(buf, bytes_.data() + at, k);
    return k;
  }
  platform::Status append(const char*, std::size_t) override {
    return platform::error(platform::err::AccessDenied);
  }
  // Still answers after close(), unlike readAt().
  platform::Result<int64_t> size() override { return static_cast<int64_t>(bytes_.size()); }
  platform::Status sync() override { return platform::error(platform::err::AccessDenied); }
  platform::Status close() override {
    // A second close is an error, so a caller that closes twice gets to see it.
    if (closed_) return platform::error(platform::err::InvalidHandle);
    closed_ = true;
    return platform::Status::ok();
  }

 private:
  std::string bytes_;
  bool closed_ = false;
};

class QuietDesktop : public common::Desktop {
 public:
  // Counts the message boxes answered so far; nothing here resets it.
  int boxes = 0;
  int message(const common::MessageBox& box) override {
    ++boxes;
    return common::defaultAnswer(box);
  }
  // There is no event loop, so opened() is the window's one chance to close itself. Returning with
  // it still open would let the caller go on as if the user had finished, hence the abort.
  void runModal(common::Window& w) override {
    w.opened();
    if (!w.isClosed()) {
      std::fprintf(stderr, "modal window %s left open\n", w.procedureName().c_str());
      std::abort();
    }
  }
  // The pointer is not kept, so the window lives on only if something else shares it.
  void openModeless(std::shared_ptr<common::Window> w) override { w->opened(); }
  std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return std::nullopt; }
  void busy(bool) override {}
  void beep() override {}
  void play(const std::string&) override {}
  void refresh(common::Window&) override {}
};

// Forwards to `inner`; every call that changes the disk must resolve inside
// `root` (a host directory), or the process aborts.
class FencedFileSystem : public platform::FileSystem {
 public:
  // The added slash keeps a sibling out: with root /tmp/a, the path /tmp/ab/x does not match
  // /tmp/a/. The inner file system is held by reference and must outlive this object.
  FencedFileSystem(platform::FileSystem& inner, std::string root) : inner_(inner), root_(std::move(root) + "/") {}

  platform::Result<std::unique_ptr<platform::File>> create(std::string_view p) override {
    fence(p);
    return inner_.create(p);
  }
  platform::Result<std::unique_ptr<platform::File>> open(std::string_view p, platform::OpenMode m) override {
    // Only this mode is fenced; opens in other modes may reach files outside the root.
    if (m == platform::OpenMode::ReadWriteDenyWrite) fence(p);
    return inner_.open(p, m);
  }
  platform::Status copy(std::string_view f, std::string_view t) override {
    // The source is only read, so it may lie outside the root.
    fence(t);
    return inner_.copy(f, t);
  }
  platform::Status rename(std::string_view f, std::string_view t) override {
    // Both ends are judged, because a rename also takes the file away from its old place.
    fence(f);
    fence(t);
    return inner_.rename(f, t);
  }
  platform::Status replace(std::string_view f, std::string_view t) override {
    fence(f);
    fence(t);
    return inner_.replace(f, t);
  }
  platform::Status remove(std::string_view p) override {
    fence(p);
    return inner_.remove(p);
  }
  platform::Status removeBelow(std::string_view p, std::string_view base) override {
    fence(p);
    return inner_.removeBelow(p, base);
  }
  platform::Result<std::unique_ptr<platform::File>> createNew(std::string_view p, std::string_view base) override {
    fence(p);
    return inner_.createNew(p, base);
  }
  // The directory the file is made in and the name it takes are both fixed
  // here (File::giveName names it nowhere else): judging `p` judges both.
  platform::Result<std::unique_ptr<platform::File>> createUnnamed(std::string_view p, std::string_view base) override {
    fence(p);
    return inner_.createUnnamed(p, base);
  }
  platform::Status moveOwnOver(std::string_view f, std::string_view t, std::string_view base,
                               const platform::FileId& id) override {
    fence(f);
    fence(t);
    return inner_.moveOwnOver(f, t, base, id);
  }
  platform::Status moveOver(std::string_view f, std::string_view t, std::string_view base) override {
    fence(f);
    fence(t);
    return inner_.moveOver(f, t, base);
  }
  platform::Status setModified(std::string_view p, int32_t date, int32_t time) override {
    fence(p);
    return inner_.setModified(p, date, time);
  }
  platform::Status removeDir(std::string_view p) override {
    fence(p);
    return inner_.removeDir(p);
  }
  platform::Status syncDir(std::string_view p) override { return inner_.syncDir(p); }
  platform::Status makeDir(std::string_view p) override {
    fence(p);
    return inner_.makeDir(p);
  }
  platform::Result<std::vector<platform::DirEntry>> list(std::string_view m, platform::ListKind k) override {
    return inner_.list(m, k);
  }
  bool exists(std::string_view p) override { return inner_.exists(p); }
  bool isDirectory(std::string_view p) override { return inner_.isDirectory(p); }
  platform::EntryKind entryKind(std::string_view p) override { return inner_.entryKind(p); }
  std::string currentDir() override { return inner_.currentDir(); }
  platform::Status setCurrentDir(std::string_view p) override { return inner_.setCurrentDir(p); }
  std::string shortPath(std::string_view p) override { return inner_.shortPath(p); }
  int64_t freeBytes(char l) override { return inner_.freeBytes(l); }
  platform::Status mounted(char l) override { return inner_.mounted(l); }
  platform::DriveType driveType(char l) override { return inner_.driveType(l); }
  platform::Result<std::string> hostPath(std::string_view p) override { return inner_.hostPath(p); }
  platform::Result<std::unique_ptr<platform::FileHold>> hold(std::string_view p) override {
    return inner_.hold(p);
  }
  platform::Result<std::unique_ptr<platform::FileHold>> lock(std::string_view p, platform::LockMode m,
                                                             int waitMs) override {
    // Other lock modes pass unfenced, like plain reads.
    if (m == platform::LockMode::Exclusive) fence(p);
    return inner_.lock(p, m, waitMs);
  }

 private:
  void fence(std::string_view p) {
    // A path that cannot be resolved counts as outside and aborts too.
    auto h = inner_.hostPath(p);
    if (h && h->compare(0, root_.size(), root_) == 0) return;
    std::fprintf(stderr, "write outside %s: %.*s\n", root_.c_str(), static_cast<int>(p.size()), p.data());
    std::abort();
  }
  platform::FileSystem& inner_;
  std::string root_;
};

// The volumes an input stands for: 1 + data[0] % 4 of them; each but the
// last is given its length in two bytes (little-endian, cut to what is
// left), the last takes the rest.
inline std::vector<std::string> volumesOf(const uint8_t* data, std::size_t size) {
  std::vector<std::string> volumes;
  if (size < 1) return volumes;
  // Only the low two bits matter here, which leaves the higher bits of the byte to the caller.
  const std::size_t count = 1 + data[0] % 4;
  std::size_t at = 1;
  for (std::size_t v = 0; v + 1 < count; ++v) {
    std::size_t len = 0;
    // With fewer than two bytes left the length stays 0 and a lone byte is skipped, so a short
    // input still yields the full count, with empty volumes at the end. Bytes 01 03 00 followed by
    // ABCDE give two volumes, ABC and DE.
    if (at + 2 <= size) len = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
    at = std::min(at + 2, size);
    // Keeps at from passing size, so the subtractions here and after the loop cannot wrap.
    len = std::min(len, size - at);
    volumes.emplace_back(reinterpret_cast<const char*>(data + at), len);
    at += len;
  }
  volumes.emplace_back(reinterpret_cast<const char*>(data + at), size - at);
  return volumes;
}

}  // namespace fuzzsupport
