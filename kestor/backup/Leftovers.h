#pragma once
// What a killed backup leaves in the data directory: the image NAME.BKX of
// the table NAME.TPS it was compressing. The next backup removes it before it
// writes anything.

#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kestor::backup {

// Removes, in the current directory, each image the backup makes for a table
// there: the name the engine gives the image of NAME.TPS (its short name's
// base in upper case, ".BKX"), when that name is a regular file. Nothing of
// another name is touched, and a name is removed, never followed. Returns the
// names removed.
std::vector<std::string> removeLeftoverImages(platform::FileSystem& fs);

}  // namespace kestor::backup
