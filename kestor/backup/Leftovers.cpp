/*
 * Lists the images and the tables of the current directory and removes each image whose name a
 * table there accounts for.
 */
#include "kestor/backup/Leftovers.h"

#include <set>

#include "common/FixedText.h"
#include "kestor/archive/OwnNames.h"
#include "platform/Paths.h"

namespace kestor::backup {

std::vector<std::string> removeLeftoverImages(platform::FileSystem& fs) {
  std::vector<std::string> removed;
  auto images = fs.list("*" + std::string(archive::kImageExtension), platform::ListKind::NormalFiles);
  if (!images || images->empty()) return removed;
  std::set<std::string> there;  // regular files only: the listing leaves other kinds out
  for (const platform::DirEntry& e : *images) there.insert(e.LNAME);
  auto tables = fs.list("*.TPS", platform::ListKind::NormalFiles);
  if (!tables) return removed;
  for (const platform::DirEntry& t : *tables) {
    // The very name storeFile gives the table's image.
    const std::string image =
        common::upper(platform::splitPath(fs.shortPath(t.LNAME)).base) + std::string(archive::kImageExtension);
    // An image without its table stays: with only ORDERS.TPS here, ORDERS.BKX goes and OTHER.BKX
    // is kept.
    if (there.count(image) == 0) continue;
    if (fs.remove(image).isOk()) {
      removed.push_back(image);
      // Forgotten once removed, so that a second table with the same image name does not try it
      // again.
      there.erase(image);
    }
  }
  return removed;
}

}  // namespace kestor::backup
