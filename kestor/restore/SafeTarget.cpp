/*
 * Breaks a path into a drive and a list of names, and judges it from that form alone. split parses
 * and refuses; absolutePath joins its parts back into text, samePath compares two such texts, and
 * isInside compares the parts themselves. An empty result means the path was refused, and both
 * comparisons then answer false. isPlainName stands apart and leaves the rule to
 * archive::nameFault.
 */
#include "kestor/restore/SafeTarget.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/FileName.h"

namespace kestor::restore {

namespace {

bool badCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || std::strchr("*?\"<>|", c) != nullptr;
}

bool dotsOnly(std::string_view part) {
  return !part.empty() && part.find_first_not_of('.') == std::string_view::npos;
}

struct Parts {
  std::string drive;               // "C:" upper-cased
  std::vector<std::string> names;  // below the drive's root
};

std::optional<Parts> split(std::string_view path, std::string_view currentDir) {
  // A "/" is refused rather than read: the platform takes a path that starts
  // with it as a host path.
  std::string p(common::rtrim(path));
  for (char c : p) {
    if (c == '/' || badCharacter(c)) return std::nullopt;
  }
  std::string cur(common::rtrim(currentDir));
  // Slashes are converted in the current directory only; one in the path itself has already been
  // refused.
  for (char& c : cur) {
    if (c == '/') c = '\\';
  }
  auto hasDrive = [](const std::string& s) {
    return s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
  };
  std::string full;
  if (hasDrive(p)) {
    if (p.size() < 3 || p[2] != '\\') return std::nullopt;  // "C:NAME": relative to a drive's own directory
    full = p;
  } else if (p.rfind("\\\\", 0) == 0) {
    return std::nullopt;  // a network path
  } else {
    if (!hasDrive(cur)) return std::nullopt;
    // With "C:\SHOP\DATA" current, "X.DAT" becomes "C:\SHOP\DATA\X.DAT", while "\X.DAT" takes over
    // only the drive and becomes "C:\X.DAT". A blank path yields the current directory itself.
    full = p.empty() || p[0] != '\\' ? cur + "\\" + p : cur.substr(0, 2) + p;
  }
  Parts out;
  out.drive = common::upper(full.substr(0, 2));
  std::size_t start = 2;
  while (start <= full.size()) {
    std::size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // A ".." is refused, not resolved. This covers the current directory's parts too, as they are
    // in `full` by now.
    if (dotsOnly(part) || part.find(':') != std::string::npos) return std::nullopt;
    out.names.push_back(part);
  }
  return out;
}

std::string join(const Parts& p) {
  std::string out = p.drive + "\\";
  for (std::size_t i = 0; i < p.names.size(); ++i) {
    if (i) out += "\\";
    out += p.names[i];
  }
  return out;
}

}  // namespace

bool isPlainName(std::string_view name) {
  const std::string_view n = common::rtrim(name);
  if (n.empty()) return true;
  return archive::nameFault(n, false) == archive::NameFault::None;
}

std::optional<std::string> absolutePath(std::string_view path, std::string_view currentDir) {
  auto p = split(path, currentDir);
  if (!p) return std::nullopt;
  return join(*p);
}

bool isInside(std::string_view path, std::string_view directory, std::string_view currentDir) {
  auto p = split(path, currentDir);
  auto d = split(directory, currentDir);
  // Equal depth is not inside, so a directory is not inside itself. Comparing whole names keeps
  // "C:\SHOP\DATA2\X" out of "C:\SHOP\DATA", which a text prefix test would let in.
  if (!p || !d || p->drive != d->drive || p->names.size() <= d->names.size()) return false;
  for (std::size_t i = 0; i < d->names.size(); ++i) {
    if (!common::sameTextNoCase(p->names[i], d->names[i])) return false;
  }
  return true;
}

bool samePath(std::string_view a, std::string_view b, std::string_view currentDir) {
  auto pa = absolutePath(a, currentDir);
  auto pb = absolutePath(b, currentDir);
  return pa && pb && common::sameTextNoCase(*pa, *pb);
}

}  // namespace kestor::restore
