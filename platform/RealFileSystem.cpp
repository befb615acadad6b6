// The real file system behind platform::FileSystem on POSIX hosts: drive
// letters mapped to host directories, Windows-style paths resolved without
// regard to case, deny-write opens as exclusive flock()s.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "common/DateTime.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace platform {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

bool isSep(char c) { return c == '\\' || c == '/'; }

std::string trimRightBlanks(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\0')) --end;
  return std::string(s.substr(0, end));
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string hostJoin(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string hostParent(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// Removes trailing slashes (not the root's) and folds "//".
std::string tidyHost(std::string p) {
  std::string out;
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string currentHostDir() {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string realOrSame(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (r == nullptr) return p;
  std::string out(r);
  std::free(r);
  return out;
}

int retryOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Status writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fromErrno(errno);
    }
    if (w == 0) return error(err::WriteFault);
    data += w;
    n -= static_cast<size_t>(w);
  }
  return Status::ok();
}

// Reads up to n bytes at offset, fewer only at the end of the file.
Result<size_t> preadAll(int fd, char* buf, size_t n, int64_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return error(errno == EIO ? err::ReadFault : codeFromErrno(errno));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// fsync() of a descriptor; an I/O error is a write fault.
Status syncDescriptor(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Status::ok();
  return error(errno == EIO ? err::WriteFault : codeFromErrno(errno));
}

// fsync() of a host directory. A file system that cannot sync a directory
// answers EINVAL (or ENOTSUP): that is no failure.
Status syncHostDir(const std::string& dir) {
  int fd = retryOpen(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fromErrno(errno);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int e = errno;
  ::close(fd);
  if (rc == 0 || e == EINVAL || e == ENOTSUP) return Status::ok();
  return error(e == EIO ? err::WriteFault : codeFromErrno(e));
}

Status notRegular(const std::string& host) {
  return Status::error(err::AccessDenied, "Not a regular file: " + host);
}

// Takes the exclusive hold on an open descriptor; SharingViolation when held.
Status takeHold(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Status::ok();
  if (errno == EWOULDBLOCK) return error(err::SharingViolation);
  return fromErrno(errno);
}

// Whether another holder has the file (probed with a short-lived descriptor).
bool heldByAnother(const std::string& host) {
  int fd = retryOpen(host.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = !takeHold(fd).isOk();
  ::close(fd);
  return held;
}

// Removes the file or link `name` of directory `dfd` (never what a link
// names); nothing there is no error; a directory there is refused.
Status removeEntry(int dfd, const std::string& name) {
  struct stat sb;
  if (::fstatat(dfd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Status::ok() : fromErrno(errno);
  if (S_ISDIR(sb.st_mode)) return Status::error(err::AccessDenied, "Not a regular file: " + name);
  // A file another holder has is not taken from it.
  if (S_ISREG(sb.st_mode)) {
    int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      const bool held = !takeHold(fd).isOk();
      ::close(fd);
      if (held) return error(err::SharingViolation);
    }
  }
  if (::unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT) return fromErrno(errno);
  return Status::ok();
}

class PosixFile : public File {
 public:
  PosixFile(int fd, bool writable) : fd_(fd), writable_(writable) {}
  // A file made without a name, to be named `name` in the directory `dirFd`
  // (both owned from now on).
  PosixFile(int fd, int dirFd, std::string name) : fd_(fd), writable_(true), dirFd_(dirFd), name_(std::move(name)) {}
  ~PosixFile() override {
    if (syncer_.joinable()) syncer_.join();
    if (fd_ >= 0) {
      flush();
      ::close(fd_);
    }
    if (dirFd_ >= 0) ::close(dirFd_);
  }

  Result<FileId> identity() override {
    if (fd_ < 0) return error(err::InvalidHandle);
    struct stat sb;
    if (::fstat(fd_, &sb) != 0) return fromErrno(errno);
    return FileId{static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino)};
  }

  Result<size_t> readAt(int64_t pos, char* buf, size_t n) override {
    if (fd_ < 0) return error(err::InvalidHandle);
    if (pos < 1) return error(err::InvalidParameter);
    Status st = flush();
    if (!st) return st;
    const int64_t off = pos - 1;
    if (n == 0) {
      struct stat sb;
      if (::fstat(fd_, &sb) != 0) return fromErrno(errno);
      if (off >= sb.st_size) return error(err::HandleEof);
      return size_t{0};
    }
    // Served from the read-ahead buffer when it holds the whole range.
    if (cacheLen_ > 0 && off >= cacheStart_ &&
        off + static_cast<int64_t>(n) <= cacheStart_ + static_cast<int64_t>(cacheLen_)) {
      std::memcpy(buf, cache_.data() + (off - cacheStart_), n);
      return n;
    }
    if (n >= kBufferSize) {
      auto got = preadAll(fd_, buf, n, off);
      if (!got) return got.status();
      if (*got == 0) return error(err::HandleEof);
      return got;
    }
    cache_.resize(kBufferSize);
    cacheLen_ = 0;
    auto got = preadAll(fd_, cache_.data(), kBufferSize, off);
    if (!got) return got.status();
    if (*got == 0) return error(err::HandleEof);
    cacheStart_ = off;
    cacheLen_ = *got;
    size_t take = std::min(n, cacheLen_);
    std::memcpy(buf, cache_.data(), take);
    return take;
  }

  Status append(const char* data, size_t n) override {
    if (fd_ < 0) return error(err::InvalidHandle);
    if (!writable_) return error(err::AccessDenied);
    cacheLen_ = 0;
    if (pending_.size() + n > gather_) {
      Status st = flush();
      if (!st) return st;
    }
    if (n >= gather_) return writeThrough(data, n);
    pending_.append(data, n);
    return Status::ok();
  }

  void gather(size_t bytes) override { gather_ = std::max(bytes, kBufferSize); }

  Result<int64_t> size() override {
    if (fd_ < 0) return error(err::InvalidHandle);
    Status st = flush();
    if (!st) return st;
    struct stat sb;
    if (::fstat(fd_, &sb) != 0) return fromErrno(errno);
    return static_cast<int64_t>(sb.st_size);
  }

  Status sync() override {
    if (fd_ < 0) return error(err::InvalidHandle);
    Status st = flush();
    if (st && !lostWrite_.isOk()) st = lostWrite_;
    if (!st) return st;
    if (!writable_) return Status::ok();
    return syncDescriptor(fd_);
  }

  void startSync() override {
    if (syncer_.joinable()) syncer_.join();
    syncing_ = true;
    started_ = Status::ok();
    if (fd_ < 0) {
      started_ = error(err::InvalidHandle);
      return;
    }
    Status st = flush();
    if (st && !lostWrite_.isOk()) st = lostWrite_;
    if (!st || !writable_) {
      started_ = st;
      return;
    }
    const int fd = fd_;
    try {
      syncer_ = std::thread([this, fd] { started_ = syncDescriptor(fd); });
    } catch (const std::system_error&) {
      started_ = syncDescriptor(fd);  // no thread to be had: synced here
    }
  }

  Status finishSync() override {
    if (!syncing_) return sync();
    if (syncer_.joinable()) syncer_.join();
    syncing_ = false;
    return started_;
  }

  Status close() override {
    if (fd_ < 0) return error(err::InvalidHandle);
    Status st = flush();
    if (st && !lostWrite_.isOk()) st = lostWrite_;
    int rc = ::close(fd_);
    fd_ = -1;
    if (st && rc != 0 && errno != EINTR) st = error(err::WriteFault);
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
    return st;
  }

  Status giveName() override {
    if (fd_ < 0) return error(err::InvalidHandle);
    if (dirFd_ < 0) return named_ ? error(err::AlreadyExists) : error(err::NotSupported);
    Status st = flush();
    if (!st) return st;
    int e = linkInto();
    if (e == EEXIST) {
      // A leftover of an earlier run, or something put there since the file
      // was made: removed (a link itself), never followed or written through.
      st = removeEntry(dirFd_, name_);
      if (!st) return st;
      e = linkInto();
    }
    if (e == EEXIST) return Status::error(err::AccessDenied, "Something keeps being put at the name: " + name_);
    if (e != 0) return fromErrno(e);
    ::close(dirFd_);
    dirFd_ = -1;
    named_ = true;
    return Status::ok();
  }

 private:
  Status flush() {
    if (pending_.empty()) return Status::ok();
    Status st = writeThrough(pending_.data(), pending_.size());
    pending_.clear();
    return st;
  }

  // Writes at the end of the file. A failed write is cut back off the file, so
  // the file never ends in part of a record; the failure is also remembered
  // for close(), since appends buffered before it are lost with it.
  Status writeThrough(const char* data, size_t n) {
    off_t start = ::lseek(fd_, 0, SEEK_END);
    Status st = writeAll(fd_, data, n);
    if (!st) {
      if (start >= 0 && ::ftruncate(fd_, start) != 0) {
        // Nothing more can be done; the error below is what matters.
      }
      lostWrite_ = st;
      return st;
    }
    if (start >= 0) startWriteback(start + static_cast<off_t>(n));
    return st;
  }

  // Once a megabyte or more has been written since the last time, the device
  // is told to start on it (without waiting), so that it writes while the
  // program computes the next bytes and the sync at the end waits for the
  // last few only. A hint: where it is not taken (a pipe, a file system
  // without it) nothing changes, and the sync still decides.
  void startWriteback(off_t end) {
    constexpr off_t kWritebackStride = off_t{1} << 20;
    if (end - writebackFrom_ < kWritebackStride) return;
    if (::sync_file_range(fd_, writebackFrom_, end - writebackFrom_, SYNC_FILE_RANGE_WRITE) != 0) {
      // Not an error: the bytes are written, only not started on yet.
    }
    writebackFrom_ = end;
  }

  // Links the unnamed file at name_ in dirFd_; 0, or the errno. The link
  // goes through the process's own descriptor (/proc/self/fd), which any
  // user may link from; where /proc is not there, straight from the
  // descriptor (AT_EMPTY_PATH), which needs the privilege to. The new name
  // itself is never followed: a link or file there fails with EEXIST.
  int linkInto() {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, self, dirFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int e = errno;
    if (e != ENOENT) return e;
    if (::linkat(fd_, "", dirFd_, name_.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == ENOENT ? e : errno;
  }

  int fd_;
  bool writable_;
  int dirFd_ = -1;     // a file without a name yet: the directory it is named in
  std::string name_;   // and the name it takes there
  bool named_ = false; // given its name
  std::string pending_;
  std::vector<char> cache_;
  int64_t cacheStart_ = 0;
  size_t cacheLen_ = 0;
  Status lostWrite_;
  off_t writebackFrom_ = 0;  // the first byte the device has not been told to write
  size_t gather_ = kBufferSize;  // appends are written once this many are pending
  bool syncing_ = false;     // between startSync() and finishSync()
  Status started_;           // of the sync started, once it ended
  std::thread syncer_;       // syncs fd_ for startSync()
};

class PosixHold : public FileHold {
 public:
  explicit PosixHold(int fd) : fd_(fd) {}
  ~PosixHold() override { ::close(fd_); }

 private:
  int fd_;
};

// Where a path led: the host path, and how much of it exists.
struct Resolved {
  std::string host;
  char drive = 0;                  // letter of the drive, 0 for a host path
  std::vector<std::string> comps;  // names below the drive root (or "/")
  bool exists = false;             // the whole path exists
  bool parentExists = false;       // everything but the last name exists
};

struct Location {
  char drive = 0;
  std::vector<std::string> comps;
};

class RealFileSystem : public FileSystem {
 public:
  explicit RealFileSystem(const std::string& drives) {
    parseDrives(drives);
    std::string cwd = realOrSame(currentHostDir());
    cwd_ = locate(cwd);
  }

  Result<std::unique_ptr<File>> create(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->parentExists) return error(err::PathNotFound);
    int fd = retryOpen(r->host.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ELOOP) return Status::error(err::AccessDenied, "Link at the name: " + r->host);
    if (fd < 0) return openError(errno, *r);
    Status st = onlyRegular(fd, path);
    if (st) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) st = fromErrno(errno);
    }
    if (st) st = takeHold(fd);
    // Only the holder may empty the file: a file held by another stays whole.
    // A file that is empty already (a new one) is left alone: truncating it
    // would make the file system write it out at close as a replaced file
    // (ext4), which costs a volume or an image its buffering.
    if (st) {
      struct stat sb;
      if (::fstat(fd, &sb) != 0)
        st = fromErrno(errno);
      else if (sb.st_size != 0 && ::ftruncate(fd, 0) != 0)
        st = fromErrno(errno);
    }
    if (!st) {
      ::close(fd);
      return st;
    }
    return std::unique_ptr<File>(new PosixFile(fd, true));
  }

  Result<std::unique_ptr<File>> open(std::string_view path, OpenMode mode) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(r->parentExists ? err::FileNotFound : err::PathNotFound);
    const bool rw = mode == OpenMode::ReadWriteDenyWrite;
    // Opened without waiting (a FIFO or a device at the name would block an
    // open for ever), then taken only when it is a regular file, and made
    // blocking again for reading and writing.
    int fd = retryOpen(r->host.c_str(), (rw ? (O_RDWR | O_APPEND) : O_RDONLY) | O_NONBLOCK);
    if (fd < 0) return openError(errno, *r);
    Status st = onlyRegular(fd, path);
    if (st) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) st = fromErrno(errno);
    }
    if (st && mode != OpenMode::ReadShared) st = takeHold(fd);
    if (!st) {
      ::close(fd);
      return st;
    }
    return std::unique_ptr<File>(new PosixFile(fd, rw));
  }

  Status copy(std::string_view from, std::string_view to) override {
    auto both = resolveMove(from, to);
    if (!both) return both.status();
    auto& [rf, rt] = both.value();
    return copyHost(rf->host, rt->host, rt->exists);
  }

  Status rename(std::string_view from, std::string_view to) override {
    auto both = resolveMove(from, to);
    if (!both) return both.status();
    auto& [rf, rt] = both.value();
    struct stat sf;
    if (::lstat(rf->host.c_str(), &sf) != 0) return fromErrno(errno);
    if (S_ISREG(sf.st_mode) && heldByAnother(rf->host)) return error(err::SharingViolation);
    std::string target = rt->host;
    if (rt->exists) {
      struct stat stt;
      if (::lstat(rt->host.c_str(), &stt) == 0 && stt.st_dev == sf.st_dev && stt.st_ino == sf.st_ino) {
        // The same entry named in another case: give it the new spelling.
        target = hostJoin(hostParent(rt->host), lastName(to));
        if (target == rf->host) return Status::ok();
        if (::rename(rf->host.c_str(), target.c_str()) != 0) return fromErrno(errno);
        return Status::ok();
      }
      return error(err::AlreadyExists);
    }
    if (renameNoReplace(rf->host, target)) return Status::ok();
    if (errno == EEXIST) return error(err::AlreadyExists);
    if (errno == EXDEV && S_ISREG(sf.st_mode)) {
      // Another device: moved as a copy followed by a delete.
      Status st = copyHost(rf->host, target, false);
      if (!st) return st;
      if (::unlink(rf->host.c_str()) != 0) return fromErrno(errno);
      return Status::ok();
    }
    return fromErrno(errno);
  }

  Result<std::unique_ptr<File>> createNew(std::string_view path, std::string_view base) override {
    auto place = newFilePlace(path, base);
    if (!place) return place.status();
    const int dfd = place->dir;
    const std::string name = place->name;
    Status st = removeEntry(dfd, name);
    int fd = -1;
    if (st) {
      do {
        fd = ::openat(dfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) st = fromErrno(errno);
    }
    ::close(dfd);
    if (st) st = checkRegular(fd);
    if (st) st = takeHold(fd);
    if (!st) {
      if (fd >= 0) ::close(fd);
      return st;
    }
    return std::unique_ptr<File>(new PosixFile(fd, true));
  }

  Result<std::unique_ptr<File>> createUnnamed(std::string_view path, std::string_view base) override {
    auto place = newFilePlace(path, base);
    if (!place) return place.status();
    const int dfd = place->dir;
    const std::string name = place->name;
    int fd;
    do {
      fd = ::openat(dfd, ".", O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int e = errno;
      ::close(dfd);
      // A file system without unnamed files says EOPNOTSUPP; a kernel that
      // does not know the flag opens the directory itself, which cannot be
      // written (EISDIR), or refuses the flags (EINVAL).
      if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL)
        return Status::error(err::NotSupported, "No unnamed files on this file system: " + hostParent(place->host));
      return fromErrno(e);
    }
    Status st = removeEntry(dfd, name);
    if (st) st = takeHold(fd);
    if (!st) {
      ::close(fd);
      ::close(dfd);
      return st;
    }
    return std::unique_ptr<File>(new PosixFile(fd, dfd, name));
  }

  Status moveOver(std::string_view from, std::string_view to, std::string_view base) override {
    return move(from, to, base, nullptr);
  }

  Status moveOwnOver(std::string_view from, std::string_view to, std::string_view base, const FileId& id) override {
    return move(from, to, base, &id);
  }

  // moveOver; with `id`, only while `from` is that file, and `to` must be it after.
  Status move(std::string_view from, std::string_view to, std::string_view base, const FileId* id) {
    auto both = resolveMove(from, to);
    if (!both) return both.status();
    auto& [rf, rt] = both.value();
    // `from` is the caller's own new file. Below `base` its directory is
    // reached as `to`'s is, without following a link (a link swapped in for
    // a directory on the way would move a file from elsewhere); outside it
    // the directory is taken as it is.
    auto b = resolve(base);
    Result<int> fromDir = b && liesBelow(*rf, *b) ? parentBelow(*rf, base) : openDirectory(hostParent(rf->host));
    if (!fromDir) return fromDir.status();
    auto toDir = parentBelow(*rt, base);
    if (!toDir) {
      ::close(fromDir.value());
      return toDir.status();
    }
    const std::string fromName = rf->comps.back();
    // An existing entry keeps its spelling (it is found without regard to case).
    const std::string toName = rt->comps.back();
    Status st;
    struct stat sb;
    if (rt->exists && ::fstatat(toDir.value(), toName.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode))
      st = Status::error(err::AccessDenied, "Not a regular file: " + std::string(to));
    auto isOurs = [id](int dfd, const std::string& name) {
      struct stat sb;
      return ::fstatat(dfd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(sb.st_mode) &&
             static_cast<uint64_t>(sb.st_dev) == id->device && static_cast<uint64_t>(sb.st_ino) == id->node;
    };
    const Status replaced =
        Status::error(err::AccessDenied, std::string(from) + " was replaced while it was written");
    if (st && id && !isOurs(fromDir.value(), fromName)) st = replaced;
    if (st && ::renameat(fromDir.value(), fromName.c_str(), toDir.value(), toName.c_str()) != 0)
      st = fromErrno(errno);
    // Whatever was swapped in at the last moment is found at the target's
    // name now: the caller takes the file as not put in place.
    if (st && id && !isOurs(toDir.value(), toName)) st = replaced;
    ::close(fromDir.value());
    ::close(toDir.value());
    return st;
  }

  Status setModified(std::string_view path, int32_t date, int32_t time) override {
    std::time_t t;
    if (!common::posixTime(date, time, t)) return error(err::InvalidParameter);
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(r->parentExists ? err::FileNotFound : err::PathNotFound);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    // A link at the name is not followed: only the file itself is touched.
    if (::utimensat(AT_FDCWD, r->host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return fromErrno(errno);
    return Status::ok();
  }

  Status replace(std::string_view from, std::string_view to) override {
    auto both = resolveMove(from, to);
    if (!both) return both.status();
    auto& [rf, rt] = both.value();
    struct stat sf;
    if (::lstat(rf->host.c_str(), &sf) != 0) return fromErrno(errno);
    if (!S_ISREG(sf.st_mode)) return notRegular(rf->host);
    if (heldByAnother(rf->host)) return error(err::SharingViolation);
    // Whatever stands at `to` is looked at itself: a link there is replaced,
    // never followed.
    struct stat st;
    if (::lstat(rt->host.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return notRegular(rt->host);
      if (S_ISREG(st.st_mode) && heldByAnother(rt->host)) return error(err::SharingViolation);
    } else if (errno != ENOENT) {
      return fromErrno(errno);
    }
    if (::rename(rf->host.c_str(), rt->host.c_str()) != 0) return fromErrno(errno);
    return Status::ok();
  }

  Status removeDir(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(r->parentExists ? err::FileNotFound : err::PathNotFound);
    if (::rmdir(r->host.c_str()) != 0) return fromErrno(errno);
    return Status::ok();
  }

  Status syncDir(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(err::PathNotFound);
    return syncHostDir(r->host);
  }

  Status dropCache(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(r->parentExists ? err::FileNotFound : err::PathNotFound);
    int fd = retryOpen(r->host.c_str(), O_RDONLY);
    if (fd < 0) return openError(errno, *r);
    Status st = checkRegular(fd);
    // Dirty pages are not dropped: they go to the medium first.
    if (st) st = syncDescriptor(fd);
    if (st) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return st;
  }

  Status remove(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(r->parentExists ? err::FileNotFound : err::PathNotFound);
    struct stat sb;
    if (::lstat(r->host.c_str(), &sb) != 0) return fromErrno(errno);
    if (S_ISDIR(sb.st_mode)) return error(err::AccessDenied);
    if (S_ISREG(sb.st_mode)) {
      // A read-only file is not deleted, nor one that another holder has.
      if ((sb.st_mode & S_IWUSR) == 0) return error(err::AccessDenied);
      if (heldByAnother(r->host)) return error(err::SharingViolation);
    }
    if (::unlink(r->host.c_str()) != 0) return fromErrno(errno);
    return Status::ok();
  }

  Status removeBelow(std::string_view path, std::string_view base) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return Status::ok();
    auto dir = parentBelow(*r, base);
    if (!dir) return dir.status();
    const Status st = removeEntry(dir.value(), r->comps.back());
    ::close(dir.value());
    return st;
  }

  Status makeDir(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (r->exists) return error(err::AlreadyExists);
    if (!r->parentExists) return error(err::PathNotFound);
    if (::mkdir(r->host.c_str(), 0777) != 0) {
      if (errno == ENOENT) return error(err::PathNotFound);
      return fromErrno(errno);
    }
    return Status::ok();
  }

  Result<std::vector<DirEntry>> list(std::string_view maskPath, ListKind kind) override {
    std::string text = trimRightBlanks(maskPath);
    const bool hostStyle = !text.empty() && text.front() == '/';
    size_t cut = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '/' || (!hostStyle && text[i] == '\\')) cut = i;
    }
    std::string dirPart, mask;
    if (cut != std::string::npos) {
      dirPart = text.substr(0, cut + 1);
      mask = text.substr(cut + 1);
    } else if (text.size() >= 2 && text[1] == ':') {
      dirPart = text.substr(0, 2);
      mask = text.substr(2);
    } else {
      mask = text;
    }
    if (mask.empty()) mask = "*.*";
    auto r = resolve(dirPart.empty() ? std::string_view(".") : std::string_view(dirPart));
    if (!r) return r.status();
    if (!r->exists) return error(err::PathNotFound);
    DIR* dir = ::opendir(r->host.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) return error(err::PathNotFound);
      return fromErrno(errno);
    }
    std::vector<DirEntry> out;
    const int dfd = ::dirfd(dir);
    while (struct dirent* de = ::readdir(dir)) {
      const char* name = de->d_name;
      if (name[0] == '.') continue;  // hidden entries, "." and ".."
      if (!matchesMask(name, mask)) continue;
      struct stat self;
      if (::fstatat(dfd, name, &self, AT_SYMLINK_NOFOLLOW) != 0) continue;
      struct stat sb = self;
      if (S_ISLNK(self.st_mode) && ::fstatat(dfd, name, &sb, 0) != 0) continue;  // dangling link
      const bool isDir = S_ISDIR(sb.st_mode);
      if (!S_ISREG(sb.st_mode) && !isDir) continue;  // devices, pipes: system entries
      if (isDir && kind != ListKind::FilesAndDirectories) continue;
      DirEntry e;
      e.LNAME = name;
      e.LSHORTNAME = e.LNAME;
      common::localStamp(sb.st_mtime, e.LDATE, e.LTIME);
      e.LSIZE = isDir ? 0 : static_cast<int32_t>(std::min<int64_t>(sb.st_size, INT32_MAX));
      e.LATTRIB = isDir ? ATTR_DIRECTORY : ATTR_ARCHIVE;
      if ((sb.st_mode & S_IWUSR) == 0) e.LATTRIB |= ATTR_READONLY;
      e.kind = S_ISLNK(self.st_mode) ? EntryKind::Link : isDir ? EntryKind::Directory : EntryKind::Regular;
      e.bytes = isDir ? 0 : static_cast<int64_t>(sb.st_size);
      out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
  }

  bool exists(std::string_view path) override {
    auto r = resolve(path);
    return r && r->exists;
  }

  Result<FileState> state(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(err::FileNotFound);
    struct stat sb;
    if (::stat(r->host.c_str(), &sb) != 0) return fromErrno(errno);
    FileState s;
    s.size = static_cast<int64_t>(sb.st_size);
    s.modifiedNs = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
    s.device = static_cast<uint64_t>(sb.st_dev);
    s.inode = static_cast<uint64_t>(sb.st_ino);
    return s;
  }

  bool isDirectory(std::string_view path) override {
    auto r = resolve(path);
    if (!r || !r->exists) return false;
    struct stat sb;
    return ::stat(r->host.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
  }

  EntryKind entryKind(std::string_view path) override {
    auto r = resolve(path);
    if (!r || !r->exists) return EntryKind::Missing;
    struct stat sb;
    if (::lstat(r->host.c_str(), &sb) != 0) return EntryKind::Missing;
    if (S_ISLNK(sb.st_mode)) return EntryKind::Link;
    if (S_ISDIR(sb.st_mode)) return EntryKind::Directory;
    if (S_ISREG(sb.st_mode)) return EntryKind::Regular;
    return EntryKind::Other;
  }

  std::string currentDir() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    if (cwd_.drive != 0) {
      out = std::string(1, cwd_.drive) + ":\\";
      for (size_t i = 0; i < cwd_.comps.size(); ++i) {
        if (i > 0) out += '\\';
        out += cwd_.comps[i];
      }
    } else {
      for (const auto& c : cwd_.comps) out += "/" + c;
      if (out.empty()) out = "/";
    }
    return out;
  }

  Status setCurrentDir(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(err::PathNotFound);
    struct stat sb;
    if (::stat(r->host.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return error(err::PathNotFound);
    if (::access(r->host.c_str(), X_OK) != 0) return error(err::AccessDenied);
    Location loc;
    if (r->drive != 0) {
      loc.drive = r->drive;
      loc.comps = r->comps;
    } else {
      loc = locate(r->host);
    }
    std::lock_guard<std::mutex> lock(mu_);
    cwd_ = std::move(loc);
    return Status::ok();
  }

  std::string shortPath(std::string_view path) override { return std::string(path); }

  int64_t freeBytes(char letter) override {
    auto root = driveRoot(letter);
    if (!root || !mounted(letter).isOk()) return 0;
    struct statvfs vs;
    if (::statvfs(root->c_str(), &vs) != 0) return 0;
    const unsigned long long bytes =
        static_cast<unsigned long long>(vs.f_bavail) * static_cast<unsigned long long>(vs.f_frsize);
    return static_cast<int64_t>(std::min<unsigned long long>(bytes, INT64_MAX));
  }

  Status mounted(char letter) override {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    auto root = driveRoot(up);
    if (!root) return error(err::NotReady);
    if (mountPoints_.count(up) == 0) return Status::ok();
    return mountedHere(*root, up);
  }

  DriveType driveType(char letter) override {
    if (!driveRoot(letter)) return DriveType::NotReady;
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return (up == 'A' || up == 'B') ? DriveType::Removable : DriveType::Fixed;
  }

  Result<std::string> hostPath(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    return r->host;
  }

  Result<std::unique_ptr<FileHold>> hold(std::string_view path) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->exists) return error(r->parentExists ? err::FileNotFound : err::PathNotFound);
    int fd = retryOpen(r->host.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return openError(errno, *r);
    Status st = checkRegular(fd);
    if (st) st = takeHold(fd);
    if (!st) {
      ::close(fd);
      return st;
    }
    return std::unique_ptr<FileHold>(new PosixHold(fd));
  }

  Result<std::unique_ptr<FileHold>> lock(std::string_view path, LockMode mode, int waitMs) override {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->parentExists) return error(err::PathNotFound);
    const bool exclusive = mode == LockMode::Exclusive;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2; ++tries) {
      fd = retryOpen(r->host.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
      if (fd >= 0) break;
      const int e = errno;
      if (e == ELOOP) {
        // A link at the lock's name: never followed. The writer removes the
        // link itself and makes its own file.
        if (!exclusive || tries > 0) return Status::error(err::AccessDenied, "Link at the name: " + r->host);
        if (::unlink(r->host.c_str()) != 0 && errno != ENOENT) return fromErrno(errno);
        continue;
      }
      if (!exclusive && (e == EROFS || e == EACCES || e == EPERM)) return error(err::WriteProtect);
      return openError(e, *r);
    }
    if (fd < 0) return Status::error(err::AccessDenied, "Link at the name: " + r->host);
    struct stat sb;
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
      ::close(fd);
      return notRegular(r->host);
    }
    const int op = exclusive ? LOCK_EX : LOCK_SH;
    // Polled rather than blocking, so that the wait has an end.
    for (int waited = 0;; waited += kLockPollMs) {
      if (::flock(fd, op | LOCK_NB) == 0) return std::unique_ptr<FileHold>(new PosixHold(fd));
      const int e = errno;
      if (e == EINTR) continue;
      if (e != EWOULDBLOCK || waited >= waitMs) {
        ::close(fd);
        return e == EWOULDBLOCK ? error(err::SharingViolation) : fromErrno(e);
      }
      ::usleep(kLockPollMs * 1000);
    }
  }

 private:
  static constexpr int kLockPollMs = 50;

  // Whether something is mounted on `root` (marked as a mount point for
  // drive `letter`): it lies on another device than its parent directory.
  static Status mountedHere(const std::string& root, char letter) {
    struct stat self, parent;
    if (::stat(root.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
      return Status::error(err::NotReady, std::string("Drive ") + letter + ": (" + root + ") is not there");
    if (root == "/") return Status::ok();
    if (::stat(hostParent(root).c_str(), &parent) != 0) return fromErrno(errno);
    if (self.st_dev != parent.st_dev) return Status::ok();
    return Status::error(err::NotReady, std::string("Drive ") + letter + ": is a mount point (" + root +
                                            ") with nothing mounted on it: connect the medium and mount it");
  }

  void parseDrives(const std::string& mapping) {
    const std::string cwd = currentHostDir();
    size_t start = 0;
    while (start <= mapping.size()) {
      size_t end = mapping.find(';', start);
      if (end == std::string::npos) end = mapping.size();
      std::string item = mapping.substr(start, end - start);
      start = end + 1;
      size_t b = item.find_first_not_of(" \t");
      if (b == std::string::npos) continue;
      item = item.substr(b);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
      if (item.size() < 3 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0])))
        continue;
      std::string dir = item.substr(2);
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
      // "mount:" marks a mount point; the directory follows it.
      constexpr std::string_view kMountMark = "mount:";
      const bool mountPoint = dir.size() > kMountMark.size() && equalNoCase(dir.substr(0, kMountMark.size()), kMountMark);
      if (mountPoint) {
        dir = dir.substr(kMountMark.size());
        mountPoints_.insert(letter);
      } else {
        mountPoints_.erase(letter);
      }
      if (dir.front() != '/') dir = cwd + "/" + dir;
      drives_[letter] = tidyHost(realOrSame(tidyHost(dir)));
    }
  }

  std::optional<std::string> driveRoot(char letter) const {
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    auto it = drives_.find(up);
    if (it == drives_.end()) return std::nullopt;
    return it->second;
  }

  // The drive (longest mapping) and the names below its root of a host path.
  Location locate(const std::string& host) const {
    Location best;
    size_t bestLen = 0;
    bool found = false;
    for (const auto& [letter, root] : drives_) {
      const bool contains = root == "/" ||
                            host == root ||
                            (host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                             host[root.size()] == '/');
      if (contains && (!found || root.size() > bestLen)) {
        found = true;
        bestLen = root.size();
        best.drive = letter;
      }
    }
    std::string rest = found ? (bestLen == 1 ? host : host.substr(bestLen)) : host;
    best.comps.clear();
    size_t i = 0;
    while (i < rest.size()) {
      size_t j = rest.find('/', i);
      if (j == std::string::npos) j = rest.size();
      if (j > i) best.comps.push_back(rest.substr(i, j - i));
      i = j + 1;
    }
    if (!found) best.drive = 0;
    return best;
  }

  // Finds `name` in the host directory `dir`: the exact spelling first, then
  // any entry equal to it without regard to case.
  static std::optional<std::string> findName(const std::string& dir, const std::string& name) {
    struct stat sb;
    if (::lstat(hostJoin(dir, name).c_str(), &sb) == 0) return name;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> match;
    while (struct dirent* de = ::readdir(d)) {
      if (equalNoCase(de->d_name, name) && (!match || std::strcmp(de->d_name, match->c_str()) < 0))
        match = std::string(de->d_name);
    }
    ::closedir(d);
    return match;
  }

  static std::string lastName(std::string_view path) {
    std::string p = trimRightBlanks(path);
    while (!p.empty() && isSep(p.back())) p.pop_back();
    size_t cut = p.find_last_of("\\/");
    std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
    if (name.size() >= 2 && name[1] == ':' && cut == std::string::npos) name = name.substr(2);
    return name;
  }

  Result<Resolved> resolve(std::string_view pathIn) const {
    std::string path = trimRightBlanks(pathIn);
    if (path.empty()) return error(err::PathNotFound);
    Resolved out;
    std::string root = "/";
    std::vector<std::string> comps;
    std::string_view rest(path);
    bool host = false;
    if (path.front() == '/') {
      host = true;
    } else {
      Location cwd;
      {
        std::lock_guard<std::mutex> lock(mu_);
        cwd = cwd_;
      }
      if (path.size() >= 2 && path[1] == ':') {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        auto r = driveRoot(letter);
        if (!r) return error(err::NotReady);
        root = *r;
        out.drive = letter;
        rest.remove_prefix(2);
        if ((rest.empty() || !isSep(rest.front())) && cwd.drive == letter) comps = cwd.comps;
      } else {
        out.drive = cwd.drive;
        if (cwd.drive != 0) root = *driveRoot(cwd.drive);
        if (!isSep(path.front())) comps = cwd.comps;
      }
      // A mapped drive whose directory is not there (no medium), or a mount
      // point with nothing mounted on it, is not ready.
      struct stat sb;
      if (out.drive != 0 && (::stat(root.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)))
        return error(err::NotReady);
      if (out.drive != 0 && mountPoints_.count(out.drive) != 0) {
        Status there = mountedHere(root, out.drive);
        if (!there) return there;
      }
    }
    // Split into names; "." stays, ".." climbs (never above the root).
    size_t i = 0;
    while (i < rest.size()) {
      size_t j = i;
      while (j < rest.size() && !(rest[j] == '/' || (!host && rest[j] == '\\'))) ++j;
      std::string name(rest.substr(i, j - i));
      i = j + 1;
      if (name == "." || name.empty()) continue;
      if (name == "..") {
        if (!comps.empty()) comps.pop_back();
        continue;
      }
      if (!host) {
        // Trailing blanks and dots are not part of a Windows name.
        while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
        if (name.empty()) continue;
      }
      comps.push_back(std::move(name));
    }
    std::string cur = root;
    bool found = true;
    out.parentExists = true;
    for (size_t k = 0; k < comps.size(); ++k) {
      if (k + 1 == comps.size()) out.parentExists = found;
      if (found) {
        if (auto actual = findName(cur, comps[k])) {
          comps[k] = *actual;
        } else {
          found = false;
        }
      }
      cur = hostJoin(cur, comps[k]);
    }
    out.exists = found;
    out.host = cur;
    out.comps = std::move(comps);
    return out;
  }

  // Both names of a copy or a move: `from` must exist, `to`'s directory too.
  Result<std::pair<std::optional<Resolved>, std::optional<Resolved>>> resolveMove(std::string_view from,
                                                                                  std::string_view to) const {
    auto rf = resolve(from);
    if (!rf) return rf.status();
    if (!rf->exists) return error(rf->parentExists ? err::FileNotFound : err::PathNotFound);
    auto rt = resolve(to);
    if (!rt) return rt.status();
    if (!rt->parentExists) return error(err::PathNotFound);
    return std::make_pair(std::optional<Resolved>(rf.value()), std::optional<Resolved>(rt.value()));
  }

  // Whether `r` names an entry below the directory `b`.
  static bool liesBelow(const Resolved& r, const Resolved& b) {
    if (r.comps.empty() || r.drive != b.drive || r.comps.size() <= b.comps.size()) return false;
    for (std::size_t i = 0; i < b.comps.size(); ++i)
      if (r.comps[i] != b.comps[i]) return false;
    return true;
  }

  // Where a new file `path` is made below `base`: the descriptor of its
  // directory, opened from `base` down without following a link on the way
  // (the caller closes it), its name there, and its host path.
  struct NewFilePlace {
    int dir;
    std::string name;
    std::string host;
  };
  Result<NewFilePlace> newFilePlace(std::string_view path, std::string_view base) const {
    auto r = resolve(path);
    if (!r) return r.status();
    if (!r->parentExists) return error(err::PathNotFound);
    auto dir = parentBelow(*r, base);
    if (!dir) return dir.status();
    return NewFilePlace{dir.value(), r->comps.empty() ? std::string() : r->comps.back(), r->host};
  }

  // The directory holding `r`'s last name, opened from `base` down without
  // following a link on the way: a descriptor the caller closes.
  Result<int> parentBelow(const Resolved& r, std::string_view base) const {
    auto b = resolve(base);
    if (!b) return b.status();
    if (!b->exists) return error(err::PathNotFound);
    if (!liesBelow(r, *b)) return Status::error(err::AccessDenied, "Outside the place chosen: " + r.host);
    int fd = ::open(b->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno);
    for (std::size_t i = b->comps.size(); i + 1 < r.comps.size(); ++i) {
      int next = ::openat(fd, r.comps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int e = errno;
      ::close(fd);
      if (next < 0) {
        if (e == ELOOP || e == ENOTDIR) return Status::error(err::AccessDenied, "Link on the way: " + r.comps[i]);
        return fromErrno(e);
      }
      fd = next;
    }
    return fd;
  }

  static Result<int> openDirectory(const std::string& host) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno);
    return fd;
  }

  static Status onlyRegular(int fd, std::string_view path) {
    struct stat sb;
    if (::fstat(fd, &sb) != 0) return fromErrno(errno);
    if (S_ISDIR(sb.st_mode)) return error(err::AccessDenied);
    if (!S_ISREG(sb.st_mode)) return Status::error(err::AccessDenied, "Not a regular file: " + std::string(path));
    return Status::ok();
  }

  static Status checkRegular(int fd) {
    struct stat sb;
    if (::fstat(fd, &sb) != 0) return fromErrno(errno);
    if (S_ISDIR(sb.st_mode)) return error(err::AccessDenied);
    return Status::ok();
  }

  static Status openError(int e, const Resolved& r) {
    if (e == ENOENT) return error(r.parentExists ? err::FileNotFound : err::PathNotFound);
    return fromErrno(e);
  }

  static bool renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    struct stat sb;
    if (::lstat(to.c_str(), &sb) == 0) {
      errno = EEXIST;
      return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  // Copies a host file over another through a temporary file beside the
  // target, so the target is either the old file or the whole new one. The
  // target's hold is respected and kept while it is replaced; the source's
  // last-write time and permissions go with the copy.
  static Status copyHost(const std::string& from, const std::string& to, bool targetExists) {
    // Whatever stands at `to` is looked at itself: a link there is replaced
    // by the copy, never followed; a device, FIFO or directory is refused.
    struct stat ls;
    if (::lstat(to.c_str(), &ls) == 0) {
      if (S_ISLNK(ls.st_mode)) targetExists = false;
      else if (!S_ISREG(ls.st_mode)) return notRegular(to);
    } else if (errno == ENOENT) {
      targetExists = false;
    } else {
      return fromErrno(errno);
    }
    // Opened without blocking (a FIFO there is refused, never waited on).
    int in = retryOpen(from.c_str(), O_RDONLY | O_NONBLOCK);
    if (in < 0) return fromErrno(errno);
    struct stat ss;
    if (::fstat(in, &ss) != 0 || !S_ISREG(ss.st_mode)) {
      ::close(in);
      return error(err::AccessDenied);
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    int guard = -1;
    if (targetExists) {
      struct stat ts;
      if (::stat(to.c_str(), &ts) == 0) {
        if (S_ISDIR(ts.st_mode) || (ts.st_mode & S_IWUSR) == 0) {
          ::close(in);
          return error(err::AccessDenied);
        }
      }
      guard = retryOpen(to.c_str(), O_RDONLY | O_NONBLOCK);
      if (guard >= 0) {
        Status st = takeHold(guard);
        if (!st) {
          ::close(guard);
          ::close(in);
          return st;
        }
      }
    }
    auto finish = [&](Status st) {
      ::close(in);
      if (guard >= 0) ::close(guard);
      return st;
    };
    size_t slash = to.rfind('/');
    std::string tmp = to.substr(0, slash + 1) + "." + to.substr(slash + 1) + ".copy-XXXXXX";
    int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) return finish(errno == ENOENT ? error(err::PathNotFound) : fromErrno(errno));
    std::vector<char> buf(kBufferSize);
    int64_t offset = 0;
    Status st;
    for (;;) {
      auto got = preadAll(in, buf.data(), buf.size(), offset);
      if (!got) {
        st = got.status();
        break;
      }
      if (*got == 0) break;
      st = writeAll(out, buf.data(), *got);
      if (!st) break;
      offset += static_cast<int64_t>(*got);
    }
    if (st) {
      ::fchmod(out, ss.st_mode & 07777);
      struct timespec times[2] = {ss.st_atim, ss.st_mtim};
      ::futimens(out, times);
    }
    // The copy is synced before it takes the target's name, and the name
    // after: a power cut leaves the old file or the whole new one.
    if (st) st = syncDescriptor(out);
    if (::close(out) != 0 && st) st = fromErrno(errno);
    if (st && ::rename(tmp.c_str(), to.c_str()) != 0) st = fromErrno(errno);
    if (!st) ::unlink(tmp.c_str());
    if (st) st = syncHostDir(to.substr(0, slash == 0 ? 1 : slash));
    return finish(st);
  }

  std::map<char, std::string> drives_;
  std::set<char> mountPoints_;  // drives marked as mount points
  mutable std::mutex mu_;
  Location cwd_;
};

}  // namespace

std::unique_ptr<FileSystem> makeRealFileSystem(const std::string& drives) {
  std::string mapping = drives;
  if (mapping.find_first_not_of(" \t;") == std::string::npos) mapping = "C=/";
  return std::make_unique<RealFileSystem>(mapping);
}

std::unique_ptr<FileSystem> makeRealFileSystem() {
  const char* env = std::getenv("KESTOR_DRIVES");
  return makeRealFileSystem(env != nullptr ? std::string(env) : std::string());
}

}  // namespace platform
