/*
 * Tests a path against the reserved working names, upper-casing it first because those constants
 * are upper case.
 */
#include "kestor/archive/OwnNames.h"

#include <string>

#include "common/FixedText.h"

namespace kestor::archive {

bool isOwnWorkingName(std::string_view path) {
  const std::string up = common::upper(std::string(path));
  auto endsWith = [&](std::string_view tail) {
    // The size test must come first, or the unsigned subtraction would wrap for a short path.
    return up.size() >= tail.size() && up.compare(up.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith(kRestoreTempSuffix) || endsWith(kImageExtension) || endsWith(kRebuildTempExtension) ||
         up.find(kRebuildDirName) != std::string::npos;
}

}  // namespace kestor::archive
