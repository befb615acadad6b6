#pragma once
// Checks on the names a volume hands the restore. File names in a volume are
// outside bytes: a damaged or hostile volume must never make the restore
// write outside the place the user chose (the data directory, or the other
// location). These checks are texts only; nothing touches the disk.

#include <optional>
#include <string>
#include <string_view>

namespace kestor::restore {

// True when `name` (trailing blanks removed) is one file name and nothing
// else, by the rule the backup's scan stores names with
// (archive::nameFault, characters only): no drive, no "\" or "/", no
// wildcard, quote, "<", ">", "|" or control character, not made of dots
// alone ("." / ".."), not ending in a dot. A blank name passes: creating a
// file of that name fails on its own.
bool isPlainName(std::string_view name);

// `path` (trailing blanks removed) made absolute against `currentDir` (a
// Windows-style directory such as "C:\SHOP\DATA") and normalised: empty and
// "." parts dropped. Nothing when the path cannot be judged safely: a "/", a
// ".." (or dots-only) part, a network path, a drive without a
// backslash after it ("C:NAME"), a colon elsewhere, a wildcard, quote, "<",
// ">", "|" or control character.
std::optional<std::string> absolutePath(std::string_view path, std::string_view currentDir);

// True when `path` (as for absolutePath) names something strictly below
// `directory` (compared without regard to case).
bool isInside(std::string_view path, std::string_view directory, std::string_view currentDir);

// True when `a` and `b` name the same path (absolute, normalised, no case).
bool samePath(std::string_view a, std::string_view b, std::string_view currentDir);

}  // namespace kestor::restore
