#pragma once
// INI profile files with Windows semantics: sections and keys match without
// regard to case, other content of the file is kept, a missing file, section or
// key gives the default. Every write rewrites the file atomically (a temporary
// file beside it, then a rename), so a crash never leaves a torn file.
// Each call reads the file afresh, as the profile functions do.

#include <string>

#include "common/Status.h"

namespace common {

class IniFile {
 public:
  // `hostPath`: the file's path on the host file system.
  explicit IniFile(std::string hostPath) : path_(std::move(hostPath)) {}

  const std::string& path() const { return path_; }

  // The value of `key` in `section`, or `def` when the file, section or key is missing.
  std::string get(const std::string& section, const std::string& key,
                  const std::string& def = "") const;
  // Same, as a number; `def` when missing or not a number.
  long getNumber(const std::string& section, const std::string& key, long def = 0) const;

  // Sets `key` in `section` to `value` (creating file, section and key as needed).
  Status put(const std::string& section, const std::string& key, const std::string& value);

 private:
  std::string path_;
};

}  // namespace common
