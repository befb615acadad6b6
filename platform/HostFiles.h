#pragma once
// Small files of the user's own configuration outside the data directory
// (the service manager's drop-ins), named by their host paths.

#include <optional>
#include <string>

#include "common/Status.h"

namespace platform {

// The content of the regular file `path`; nothing when there is no such file
// (or it cannot be read, or is not a regular file: a link is not followed).
std::optional<std::string> readHostFile(const std::string& path);

// Makes `path` hold `content` in one step: the directories on the way are
// made when missing (0755), the content goes to a temporary beside it, is
// synced and renamed over `path`, and the directory is synced. On an error
// `path` is as it was.
common::Status replaceHostFile(const std::string& path, const std::string& content);

// Removes the file `path`; a missing file is no error.
common::Status removeHostFile(const std::string& path);

}  // namespace platform
