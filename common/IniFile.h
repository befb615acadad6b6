#pragma once
// INI profile files with Windows semantics: sections and keys match without
// regard to case, other content of the file is kept, a missing file, section or
// key gives the default. Every write that changes the file rewrites it
// atomically (a temporary file beside it, then a rename), so a crash never
// leaves a torn file; a write that would change nothing leaves it untouched.
// Each call reads the file afresh, as the profile functions do.
// Writes are serialised within the process; the file keeps its line endings
// (CR LF or LF; new files get LF) and a leading UTF-8 signature if it had one.

#include <functional>
#include <string>
#include <utility>
#include <vector>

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
  // Errors: 87 when section or key is empty or any of the three holds a line
  // break (it would corrupt the file); 3 when the directory is missing; 5 when
  // the file cannot be read or the place is not writable; 112 when the disk is
  // full. On any error the file is left as it was.
  Status put(const std::string& section, const std::string& key, const std::string& value);

  // Sets several keys of `section` in one rewrite of the file: all of them or,
  // on an error (as for put), none.
  Status putAll(const std::string& section,
                const std::vector<std::pair<std::string, std::string>>& keyValues);

 private:
  std::string path_;
};

// For tests: `hook` runs inside put() after the new content has been written
// and synced to the temporary file (whose path it gets) and before that file
// is renamed over the INI file. An error it returns makes put() fail there.
// An empty function removes the hook.
void setIniBeforeRenameHookForTesting(std::function<Status(const std::string& tempPath)> hook);

}  // namespace common
