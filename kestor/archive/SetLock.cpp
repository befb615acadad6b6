#include "kestor/archive/SetLock.h"

#include "platform/Errors.h"

namespace kestor::archive {

namespace {

std::string lockPath(std::string_view dir) {
  std::string path(dir);
  const char sep = !path.empty() && path.front() == '/' ? '/' : '\\';
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += sep;
  return path + std::string(kLockName);
}

}  // namespace

common::Result<std::unique_ptr<platform::FileHold>> lockSetDirectory(platform::FileSystem& fs, std::string_view dir,
                                                                     platform::LockMode mode, int waitMs) {
  return fs.lock(lockPath(dir), mode, waitMs);
}

common::Result<std::unique_ptr<platform::FileHold>> lockForReading(platform::FileSystem& fs, std::string_view dir,
                                                                   int waitMs) {
  auto held = fs.lock(lockPath(dir), platform::LockMode::Shared, waitMs);
  if (held || held.status().code() == platform::err::SharingViolation) return held;
  // A medium that cannot hold the file, or one where something else stands
  // at its name: the reader goes on without the lock (it changes nothing).
  return std::unique_ptr<platform::FileHold>();
}

}  // namespace kestor::archive
