#include "common/IniFile.h"

// Debian's SimpleIni.h keeps the template definitions behind SI_IMPLEMENTATION;
// this is the one file that uses it, so it takes them here (header-only use).
#ifndef SI_IMPLEMENTATION
#define SI_IMPLEMENTATION
#endif
#include <SimpleIni.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace common {

namespace {

namespace fs = std::filesystem;

constexpr char kUtf8Signature[] = "\xEF\xBB\xBF";

// Windows codes and texts for the failures an INI write can meet. The common
// layer does not depend on the platform layer, so it keeps this small table.
Status errnoStatus(int e, bool writing) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return Status::error(3, "Path Not Found");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return Status::error(5, "Access Denied");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Status::error(112, "Disk Full");
    default:
      return writing ? Status::error(29, "Write Fault") : Status::error(30, "Read Fault");
  }
}

std::mutex& writeMutex() {
  static std::mutex m;
  return m;
}

std::function<Status(const std::string&)>& beforeRenameHook() {
  static std::function<Status(const std::string&)> hook;
  return hook;
}

// Reads the whole file. A file that does not exist is empty (`missing` set).
Status readWhole(const std::string& path, std::string& out, bool& missing) {
  out.clear();
  missing = false;
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) {
      missing = true;
      return Status::ok();
    }
    return errnoStatus(errno, false);
  }
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const int e = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (e != 0) return errnoStatus(e, false);
  return Status::ok();
}

struct Loaded {
  CSimpleIniA ini;
  bool crlf = false;
  bool signature = false;
};

void parse(const std::string& content, Loaded& l) {
  std::string_view data(content);
  if (data.substr(0, 3) == kUtf8Signature) {
    l.signature = true;
    data.remove_prefix(3);
  }
  l.crlf = data.find("\r\n") != std::string_view::npos;
  l.ini.LoadData(data.data(), data.size());
}

std::string render(const Loaded& l) {
  std::string saved;
  l.ini.Save(saved);
  std::string out = l.signature ? kUtf8Signature : "";
  out.reserve(saved.size() + saved.size() / 16 + 3);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const char c = saved[i];
    if (c == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n') continue;
    if (c == '\n' && l.crlf) out += '\r';
    out += c;
  }
  return out;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

int syncFile(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f));
#else
  return ::fsync(fileno(f));
#endif
}

void syncDirectory(const fs::path& dir) {
#ifndef _WIN32
  const std::string d = dir.empty() ? std::string(".") : dir.string();
  const int fd = ::open(d.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#endif
}

// Creates a new, uniquely named hidden file beside `target` and opens it for
// writing. Returns nullptr with errno set when the place cannot take one.
std::FILE* createTemp(const fs::path& target, std::string& tempPath) {
  static std::mt19937 random{std::random_device{}()};
  const fs::path dir = target.parent_path();
  const std::string base = target.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    tempPath = (dir / ("." + base + suffix)).string();
    errno = 0;
    std::FILE* f = std::fopen(tempPath.c_str(), "wbx");
    if (f || errno != EEXIST) return f;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

void setIniBeforeRenameHookForTesting(std::function<Status(const std::string& tempPath)> hook) {
  std::lock_guard<std::mutex> lock(writeMutex());
  beforeRenameHook() = std::move(hook);
}

std::string IniFile::get(const std::string& section, const std::string& key, const std::string& def) const {
  std::string content;
  bool missing = false;
  if (!readWhole(path_, content, missing).isOk() || missing) return def;
  Loaded l;
  parse(content, l);
  const char* v = l.ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return v ? std::string(v) : def;
}

long IniFile::getNumber(const std::string& section, const std::string& key, long def) const {
  const std::string text = get(section, key, "");
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return def;
  const std::size_t last = text.find_last_not_of(" \t");
  const std::string number = text.substr(first, last - first + 1);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(number.c_str(), &end, 10);  // base 10: leading zeros are not octal
  if (errno == ERANGE || end == number.c_str() || *end != '\0') return def;
  return value;
}

Status IniFile::put(const std::string& section, const std::string& key, const std::string& value) {
  return putAll(section, {{key, value}});
}

Status IniFile::putAll(const std::string& section,
                       const std::vector<std::pair<std::string, std::string>>& keyValues) {
  if (section.empty() || hasLineBreak(section)) return Status::error(87, "Invalid Parameter");
  for (const auto& [key, value] : keyValues)
    if (key.empty() || hasLineBreak(key) || hasLineBreak(value)) return Status::error(87, "Invalid Parameter");

  std::lock_guard<std::mutex> lock(writeMutex());

  // A link is followed so that the file it names is rewritten, not the link
  // (its target may not exist yet). Only a regular file is ever replaced: a
  // device, a FIFO or a directory at the name is refused, never renamed over.
  fs::path target(path_);
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) return errnoStatus(ec.value(), true);
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  if (const fs::file_status st = fs::symlink_status(target, ec);
      fs::exists(st) && !fs::is_regular_file(st)) {
    return Status::error(5, "Not a regular file: " + target.string());
  }

  std::string content;
  bool missing = false;
  // A file that exists but cannot be read is never replaced by one holding only this key.
  if (Status s = readWhole(target.string(), content, missing); !s.isOk()) return s;
  Loaded l;
  parse(content, l);
  l.ini.SetSpaces(false);
  for (const auto& [key, value] : keyValues)
    if (l.ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0)
      return Status::error(8, "Not Enough Memory");
  const std::string out = render(l);
  // Nothing to change (a window closed where it was opened): the file stays
  // as it is, and no rewrite or sync is paid for.
  if (!missing && out == content) return Status::ok();

  std::string tempPath;
  std::FILE* f = createTemp(target, tempPath);
  if (!f) return errnoStatus(errno, true);
  int e = 0;
  if (std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fflush(f) != 0 || syncFile(f) != 0)
    e = errno ? errno : EIO;
  if (std::fclose(f) != 0 && e == 0) e = errno ? errno : EIO;
  auto discard = [&] { std::remove(tempPath.c_str()); };
  if (e != 0) {
    discard();
    return errnoStatus(e, true);
  }
  if (!missing) {
    const fs::file_status st = fs::status(target, ec);
    if (!ec) fs::permissions(tempPath, st.permissions(), ec);
  }
  if (beforeRenameHook()) {
    if (Status s = beforeRenameHook()(tempPath); !s.isOk()) {
      discard();
      return s;
    }
  }
  fs::rename(tempPath, target, ec);
  if (ec) {
    discard();
    return errnoStatus(ec.default_error_condition().value(), true);
  }
  syncDirectory(target.parent_path());
  return Status::ok();
}

}  // namespace common
