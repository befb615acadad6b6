/*
 * Reads, replaces and removes small files through POSIX calls. A replacement runs in stages:
 * makeDirectories prepares the way, writeAll fills a temporary file, and a rename puts it in
 * place, so a reader sees the old content or the new, not a mixture. On Windows reading yields
 * nothing and both changes fail with InvalidParameter.
 */
#include "platform/HostFiles.h"

#include "platform/Errors.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace platform {

#ifdef _WIN32

std::optional<std::string> readHostFile(const std::string&) { return std::nullopt; }
common::Status replaceHostFile(const std::string&, const std::string&) { return error(err::InvalidParameter); }
common::Status removeHostFile(const std::string&) { return error(err::InvalidParameter); }

#else

namespace {

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

common::Status makeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? common::Status::ok() : error(err::PathNotFound);
  if (errno != ENOENT) return fromErrno(errno);
  const std::string parent = directoryOf(dir);
  // "/" and "." are their own parents here, which ends the recursion.
  if (parent != dir) {
    if (common::Status s = makeDirectories(parent); !s) return s;
  }
  // EEXIST means the name appeared after the stat above, made by another process for instance, and
  // counts as success.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return fromErrno(errno);
  return common::Status::ok();
}

common::Status writeAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fromErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return common::Status::ok();
}

}  // namespace

std::optional<std::string> readHostFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The fstat below
  // then checks the very file opened, not what the name may stand for later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

common::Status replaceHostFile(const std::string& path, const std::string& content) {
  const std::string dir = directoryOf(path);
  if (common::Status s = makeDirectories(dir); !s) return s;
  // The temporary lies in the target's directory because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fromErrno(errno);
  common::Status st = writeAll(fd, content);
  // mkostemp creates the file as 0600; fchmod sets 0644 whatever the umask.
  if (st && ::fchmod(fd, 0644) != 0) st = fromErrno(errno);
  if (st && ::fsync(fd) != 0) st = fromErrno(errno);
  if (::close(fd) != 0 && st) st = fromErrno(errno);
  if (st && ::rename(temp.c_str(), path.c_str()) != 0) st = fromErrno(errno);
  if (!st) {
    ::unlink(temp.c_str());
    return st;
  }
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file already has its name, so a failed directory sync does not change the result.
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return common::Status::ok();
}

common::Status removeHostFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fromErrno(errno);
  return common::Status::ok();
}

#endif

}  // namespace platform
