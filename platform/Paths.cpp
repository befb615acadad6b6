/*
 * Splits, joins and matches path texts by scanning characters, without asking the file system. The
 * parts splitPath() returns, put one after another, give back the path it was given. matchesMask()
 * settles the catch-all masks first, then relies on globMatch(), and last retries dotless names
 * with a shortened mask.
 */
#include "platform/Paths.h"

#include <cctype>

namespace platform {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// toupper() is undefined for negative values other than EOF, so the char goes through unsigned
// char first.
char fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Plain wildcard match: '*' any run of characters (also none), '?' exactly one.
bool globMatch(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0;
  size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || fold(mask[m]) == fold(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      // A mismatch after a '*' lets that star take one more character and retries: "AAB" against
      // "*AB" fails at the second A, restarts there and matches. Only the latest star needs
      // remembering.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

PathParts splitPath(std::string_view path) {
  PathParts parts;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    parts.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  size_t lastSep = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (isSeparator(path[i])) lastSep = i;
  }
  std::string_view name = path;
  if (lastSep != std::string_view::npos) {
    parts.directory = std::string(path.substr(0, lastSep + 1));
    name = path.substr(lastSep + 1);
  }
  // "." and ".." are directory references, not a base name and an extension.
  if (name == "." || name == "..") {
    parts.base = std::string(name);
    return parts;
  }
  // A leading dot counts too: ".cfg" has an empty base and the extension ".cfg".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    parts.base = std::string(name);
  } else {
    parts.base = std::string(name.substr(0, dot));
    parts.extension = std::string(name.substr(dot));
  }
  return parts;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  while (!name.empty() && isSeparator(name.front())) name.remove_prefix(1);
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  while (out.size() > 1 && isSeparator(out.back()) && isSeparator(out[out.size() - 2])) out.pop_back();
  // The first character of `dir` picks the separator: "/mnt" and "a" give "/mnt/a", "E:" and "a"
  // give "E:\a".
  if (!isSeparator(out.back())) out += (out.front() == '/' ? '/' : '\\');
  out += name;
  return out;
}

bool matchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  if (globMatch(name, mask)) return true;
  const bool nameHasDot = name.find('.') != std::string_view::npos;
  // "ABC.*" also finds "ABC", and "*." finds names without an extension.
  if (!nameHasDot && mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*") {
    return globMatch(name, mask.substr(0, mask.size() - 2));
  }
  if (!nameHasDot && mask.size() >= 2 && mask.back() == '.') {
    return globMatch(name, mask.substr(0, mask.size() - 1));
  }
  return false;
}

}  // namespace platform
