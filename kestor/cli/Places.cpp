/*
 * Turns a path from the command line into a drive letter and a directory below it. A drive-letter
 * path is tidied and checked; a host path is made absolute, then named through a drive already
 * mapped over it, or else through a newly mapped letter. New letters are appended to the drive
 * setting and mark the file system stale, and fs() rebuilds it on the next use, so setting and
 * file system agree whenever it is fetched through fs().
 */
#include "kestor/cli/Places.h"

#include <cctype>
#include <vector>

#include "platform/Errors.h"

namespace kestor::cli {

namespace {

common::Status pathError(int code, const std::string& path) {
  return common::Status::error(code, path + ": " + platform::errorText(code));
}

// A slash at position 0 gives "/" and not an empty string: the parent of "/mnt" is "/".
std::string parentOf(const std::string& abs) {
  const std::size_t slash = abs.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : abs.substr(0, slash);
}

std::string lastNameOf(const std::string& abs) {
  const std::size_t slash = abs.find_last_of('/');
  return slash == std::string::npos ? abs : abs.substr(slash + 1);
}

}  // namespace

std::string DriveDir::full() const { return std::string(1, letter) + ":" + (path.empty() ? "\\" : path); }

bool isDrivePath(const std::string& given) {
  return given.size() >= 2 && std::isalpha(static_cast<unsigned char>(given[0])) && given[1] == ':';
}

// Needs a path that passed isDrivePath(), since it reads the first character and cuts off two.
// "e:/backup//x" becomes letter E with "\backup\x\"; "e:backup" is taken from the root as well,
// and "e:/" leaves the path empty.
DriveDir drivePath(const std::string& given) {
  DriveDir d;
  d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(given[0])));
  std::string names;
  for (char c : given.substr(2)) {
    if (c == '/') c = '\\';
    if (c == '\\' && !names.empty() && names.back() == '\\') continue;
    names += c;
  }
  while (!names.empty() && (names.back() == '\\' || names.back() == ' ')) names.pop_back();
  if (!names.empty() && names.front() == '\\') names.erase(0, 1);
  if (!names.empty()) d.path = "\\" + names + "\\";
  return d;
}

// Works on the text alone and never looks at the disk. With "/mnt/a" as working directory,
// "../sets/" is split into mnt, a, "..", sets and gives "/mnt/sets". A ".." at the root is
// dropped.
std::string absoluteHostPath(const std::string& given, const std::string& hostCwd) {
  const std::string joined = !given.empty() && given.front() == '/' ? given : hostCwd + "/" + given;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= joined.size()) {
    std::size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    const std::string part = joined.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

Places::Places(std::string drives) : drives_(std::move(drives)) {
  // An empty setting, or one of blanks and semicolons only, maps nothing, so the default takes its
  // place.
  if (drives_.find_first_not_of(" \t;") == std::string::npos) drives_ = "C=/";
  fs_ = platform::makeRealFileSystem(drives_);
  auto host = fs_->hostPath(fs_->currentDir());
  // Read once here, so relative paths keep their meaning when the current directory is changed
  // later.
  hostCwd_ = host ? host.value() : std::string("/");
}

platform::FileSystem& Places::fs() {
  // Rebuilding replaces the object, so a reference obtained earlier must not be used after a
  // place() that added a drive; call fs() again.
  if (stale_) {
    fs_ = platform::makeRealFileSystem(drives_);
    stale_ = false;
  }
  return *fs_;
}

std::optional<std::string> Places::hostOf(const std::string& drivePath) {
  if (!isDrivePath(drivePath)) return std::nullopt;
  auto host = fs().hostPath(drivePath);
  if (!host) return std::nullopt;
  return host.value();
}

std::string Places::named(const std::string& drivePath) {
  const std::optional<std::string> host = hostOf(drivePath);
  return host ? drivePath + " (" + *host + ")" : drivePath;
}

// Looks at fs_ directly, so the caller must have gone through fs() first, as place() does. Letters
// A to C are not handed out, and 0 means none is free.
char Places::freeLetter() const {
  for (char l = 'Z'; l >= 'D'; --l)
    if (fs_->driveType(l) == platform::DriveType::NotReady) return l;
  return 0;
}

common::Result<DriveDir> Places::place(const std::string& given, Need need, std::size_t maxPath) {
  if (isDrivePath(given)) {
    DriveDir d = drivePath(given);
    if (fs().driveType(d.letter) == platform::DriveType::NotReady)
      return common::Status::error(platform::err::NotReady, platform::unmappedDriveText(d.letter));
    // The limit counts the separators at both ends: "\BACKUP\" takes 8 characters.
    if (d.path.size() > maxPath)
      return common::Status::error(platform::err::InvalidName,
                                   given + ": the path is longer than " + std::to_string(maxPath) + " characters");
    return d;
  }
  platform::FileSystem& files = fs();
  const std::string abs = absoluteHostPath(given, hostCwd_);
  std::string dir = abs;
  std::string leaf;
  if (!files.isDirectory(abs)) {
    if (files.exists(abs)) return common::Status::error(platform::err::PathNotFound, abs + ": not a directory");
    // A missing directory is accepted only if its parent exists; the mapping is then looked up for
    // the parent and the missing name is added back afterwards.
    if (need != Need::LastLevelMissing || abs == "/" || !files.isDirectory(parentOf(abs)))
      return pathError(platform::err::PathNotFound, abs);
    dir = parentOf(abs);
    leaf = lastNameOf(abs);
  }
  // The drive the mapping puts the directory on, as the file system names it.
  const std::string saved = files.currentDir();
  // The drive name is found by entering the directory and reading the current one back; the
  // caller's current directory is then restored.
  std::string named;
  if (files.setCurrentDir(dir)) named = files.currentDir();
  files.setCurrentDir(saved);
  if (isDrivePath(named)) {
    DriveDir d = drivePath(named);
    // The root has an empty path, so it needs its separator first: "E:\" with "new" gives "\new\".
    if (!leaf.empty()) d.path = (d.path.empty() ? "\\" : d.path) + leaf + "\\";
    if (d.path.size() <= maxPath) return d;
  }
  // No drive over it, or too deep below one: a drive of its own for the
  // directory above it.
  DriveDir d;
  std::string root = "/";
  // The drive goes on the parent, which leaves one name below it: "/mnt/long/way/set" adds
  // "Z=/mnt/long/way" when Z is free and gives "\set\". For "/" itself the path stays empty.
  if (abs != "/") {
    root = parentOf(abs);
    d.path = "\\" + lastNameOf(abs) + "\\";
  }
  if (d.path.size() > maxPath)
    return common::Status::error(platform::err::InvalidName,
                                 abs + ": the directory's name is longer than " + std::to_string(maxPath) +
                                     " characters");
  // Both characters are separators in the drive setting, and only the parent is written there, so
  // the last name may contain them.
  if (root.find_first_of(";=") != std::string::npos)
    return common::Status::error(platform::err::InvalidName,
                                 abs + ": a directory above it has \";\" or \"=\" in its name");
  d.letter = freeLetter();
  if (d.letter == 0)
    return common::Status::error(platform::err::InvalidDrive, abs + ": no drive letter is free to map it");
  drives_ += ";" + std::string(1, d.letter) + "=" + root;
  // The letter works only after the next fs(), which a later place() calls before it chooses a
  // letter.
  stale_ = true;
  return d;
}

}  // namespace kestor::cli
