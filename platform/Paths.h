#pragma once
// Windows-style path texts, handled as strings (no file-system access).

#include <string>
#include <string_view>

namespace platform {

struct PathParts {
  std::string drive;      // "E:" or ""
  std::string directory;  // "\BACKUP\" (with its trailing backslash) or ""
  std::string base;       // "1"
  std::string extension;  // ".BKP" (with the dot) or ""
};

// Splits "E:\BACKUP\1.BKP" into "E:", "\BACKUP\", "1", ".BKP". Forward slashes
// count as backslashes. The extension starts at the last dot of the final name.
PathParts splitPath(std::string_view path);

// Joins `dir` and `name` with exactly one backslash between them.
std::string joinPath(std::string_view dir, std::string_view name);

// True when `name` (a single name, no directory) matches the mask ("*.TPS",
// "*.*", "1.BKP", "?"), letters compared without regard to case. "*.*" matches
// every name, with or without a dot.
bool matchesMask(std::string_view name, std::string_view mask);

}  // namespace platform
