// Preloaded into a program under test (LD_PRELOAD): numbers the calls that
// change files on disk (write and pwrite to a regular file, ftruncate, fsync
// and fdatasync, rename, link, unlink, and opens that create, truncate or
// make a file without a name) and, at
// the one numbered KESTOR_CRASH_AT, stops the whole process with SIGSTOP
// before the call is made, so that the test can kill it right there with
// SIGKILL. With KESTOR_CRASH_COUNT naming a file, the number of such calls is
// written to it when the process exits: the points a run offers.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<long> g_calls{0};

long stopAt() {
  static const long at = [] {
    const char* s = getenv("KESTOR_CRASH_AT");
    return s ? atol(s) : 0L;
  }();
  return at;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool tracing() {
  static const bool trace = getenv("KESTOR_CRASH_TRACE") != nullptr;
  return trace;
}

// The path `name` stands for when taken relative to the directory `dir`
// (AT_FDCWD: the current directory, left as it is).
void pathAt(int dir, const char* name, char* out, size_t size) {
  if (dir == AT_FDCWD || name[0] == '/') {
    snprintf(out, size, "%s", name);
    return;
  }
  char link[64], base[400] = "";
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  const ssize_t t = readlink(link, base, sizeof base - 1);
  if (t > 0) base[t] = '\0';
  snprintf(out, size, "%s/%s", base, name);
}

// With KESTOR_CRASH_TRACE set, each point is listed on standard error.
void point(const char* what, const char* path = nullptr, int fd = -1) {
  const long n = ++g_calls;
  const bool trace = tracing();
  if (trace) {
    char text[512];
    int len = 0;
    if (path) {
      len = snprintf(text, sizeof text, "point %ld: %s %s\n", n, what, path);
    } else {
      char link[64], target[400] = "";
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t t = readlink(link, target, sizeof target - 1);
      if (t > 0) target[t] = '\0';
      len = snprintf(text, sizeof text, "point %ld: %s %s\n", n, what, target);
    }
    static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (len > 0) (void)realWrite(2, text, static_cast<size_t>(std::min(len, static_cast<int>(sizeof text) - 1)));
  }
  if (n == stopAt()) raise(SIGSTOP);
}


// Standard input, output and error, pipes and terminals are not files.
bool regularFile(int fd) {
  struct stat st;
  return fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool changes(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// With KESTOR_FULL_UNDER naming a directory, writes to files below it fail
// as on a full disk (ENOSPC).
bool diskFull(int fd) {
  static const char* under = getenv("KESTOR_FULL_UNDER");
  if (!under || !*under) return false;
  char link[64], target[400] = "";
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t t = readlink(link, target, sizeof target - 1);
  if (t <= 0) return false;
  target[t] = '\0';
  return strncmp(target, under, strlen(under)) == 0;
}

mode_t modeArg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

__attribute__((destructor)) void writeCount() {
  const char* file = getenv("KESTOR_CRASH_COUNT");
  if (!file) return;
  static auto realOpen = next<int (*)(const char*, int, ...)>("open");
  static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
  const int fd = realOpen(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32];
  const int n = snprintf(text, sizeof text, "%ld\n", g_calls.load());
  (void)realWrite(fd, text, static_cast<size_t>(n));
  close(fd);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (regularFile(fd)) {
    point("write", nullptr, fd);
    if (diskFull(fd)) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (regularFile(fd)) point("pwrite", nullptr, fd);
  if (regularFile(fd) && diskFull(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (regularFile(fd)) point("pwrite", nullptr, fd);
  if (regularFile(fd) && diskFull(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buf, n, at);
}

int ftruncate(int fd, off_t len) {
  static auto real = next<int (*)(int, off_t)>("ftruncate");
  point("ftruncate", nullptr, fd);
  return real(fd, len);
}

int ftruncate64(int fd, off64_t len) {
  static auto real = next<int (*)(int, off64_t)>("ftruncate64");
  point("ftruncate", nullptr, fd);
  return real(fd, len);
}

// The sync of a directory is no point (it changes no file) but is traced, as
// "dirsync <path>", so that a test can see each directory synced after the
// renames in it.
int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (regularFile(fd)) {
    point("fsync", nullptr, fd);
  } else if (tracing()) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      char link[64], target[400] = "", text[512];
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t t = readlink(link, target, sizeof target - 1);
      if (t > 0) target[t] = '\0';
      const int len = snprintf(text, sizeof text, "dirsync %s\n", target);
      static auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
      if (len > 0) (void)realWrite(2, text, static_cast<size_t>(std::min(len, static_cast<int>(sizeof text) - 1)));
    }
  }
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  if (regularFile(fd)) point("fdatasync", nullptr, fd);
  return real(fd);
}

// A rename is traced as "rename <from> -> <to>", both in full.
void renamePoint(int fromDir, const char* from, int toDir, const char* to) {
  char both[900] = "", a[420], b[420];
  if (tracing()) {
    pathAt(fromDir, from, a, sizeof a);
    pathAt(toDir, to, b, sizeof b);
    snprintf(both, sizeof both, "%s -> %s", a, b);
  }
  point("rename", both);
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  renamePoint(AT_FDCWD, from, AT_FDCWD, to);
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  renamePoint(fromDir, from, toDir, to);
  return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  renamePoint(fromDir, from, toDir, to);
  return real(fromDir, from, toDir, to, flags);
}

// A link is traced as "link <from> -> <to>", both in full: a file without a
// name is linked from its descriptor ("/proc/self/fd/N", or the descriptor
// itself with AT_EMPTY_PATH) and traced by the name its writes and syncs
// are traced by ("/dir/#123 (deleted)").
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  char both[900] = "";
  if (tracing()) {
    char a[420] = "", b[420], self[64];
    const char* fdPath = nullptr;
    if ((flags & AT_EMPTY_PATH) && from[0] == '\0') {
      snprintf(self, sizeof self, "/proc/self/fd/%d", fromDir);
      fdPath = self;
    } else if (strncmp(from, "/proc/self/fd/", 14) == 0) {
      fdPath = from;
    }
    if (fdPath) {
      const ssize_t t = readlink(fdPath, a, sizeof a - 1);
      if (t > 0) a[t] = '\0';
    } else {
      pathAt(fromDir, from, a, sizeof a);
    }
    pathAt(toDir, to, b, sizeof b);
    snprintf(both, sizeof both, "%s -> %s", a, b);
  }
  point("link", both);
  return real(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  point("unlink", path);
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("unlinkat");
  point("unlink", path);
  return real(dir, path, flags);
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeArg(flags, ap);
  va_end(ap);
  if (changes(flags)) point("create", path);
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeArg(flags, ap);
  va_end(ap);
  if (changes(flags)) point("create", path);
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = modeArg(flags, ap);
  va_end(ap);
  if (changes(flags)) point("create", path);
  return real(dir, path, flags, mode);
}

}  // extern "C"
