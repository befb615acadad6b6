/*
 * Works out where a backup goes and how it is sized and compressed, from its arguments alone. The
 * drive questions all go through data::Drive::ofChoice, so they agree on what a choice means.
 */
#include "kestor/backup/Target.h"

#include <cctype>

#include "common/FixedText.h"
#include "kestor/data/Drive.h"

namespace kestor::backup {

namespace {
constexpr std::size_t kTargetLength = 90;
}

char targetDriveLetter(std::string_view cfgDrive) { return data::Drive::ofChoice(cfgDrive).letter(); }

bool isRemovableChoice(std::string_view cfgDrive) { return data::Drive::ofChoice(cfgDrive).removable(); }

std::string targetDirectory(std::string_view cfgDrive, std::string_view path) {
  const std::string p(common::rtrim(path));
  const bool blank = common::isBlank(p);
  const data::Drive drive = data::Drive::ofChoice(cfgDrive);
  std::string out = std::string(drive.letter() == ' ' ? 0 : 1, drive.letter()) + ":" + (blank ? "\\" : p);
  if (!drive.removable() && out.back() != '\\') out += '\\';
  return common::cut(out, kTargetLength);
}

std::string directoryToCreate(std::string_view target) {
  std::string dir(common::rtrim(target));
  if (dir.size() >= 2 && dir[1] == ':') dir.erase(0, 2);
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

int32_t compressedEstimate(int32_t fsizes, int percent) {
  // Widened to 64 bits before multiplying: 2,000,000,000 x 50 would overflow 32 bits, yet the
  // result, 1,000,000,000, fits.
  return static_cast<int32_t>(static_cast<int64_t>(fsizes) * percent / 100);
}

int32_t disksRequired(int32_t fsizes, int32_t floppySize) {
  const int64_t capacity = floppySize == 1 ? kFloppyCapacity : kLs120Capacity;
  return static_cast<int32_t>(fsizes / capacity + 1);
}

archive::Level compressionLevel(std::string_view asked, bool removable, int64_t freeBytes) {
  // A text that names no level falls through to the choice by medium instead of failing.
  if (auto level = archive::parseLevel(asked)) return *level;
  return removable && freeBytes <= kSmallMedium ? archive::Level::Best : archive::Level::Normal;
}

}  // namespace kestor::backup
