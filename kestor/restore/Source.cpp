/*
 * Builds the texts by which a restore addresses its volumes and picks one from a listing.
 * volumeName, volumeMask and candidateName share directoryPart, which sets the drive before the
 * path and adds a "\" only when the path is blank. Other paths must therefore bring their own
 * backslashes, in the form sourcePath gives them.
 */
#include "kestor/restore/Source.h"

#include "common/FixedText.h"
#include "kestor/data/Drive.h"

namespace kestor::restore {

std::string drivePart(std::string_view cfgDrive) {
  const data::Drive drive = data::Drive::ofChoice(cfgDrive);
  // A choice of more than one character is kept whole, as it was given.
  if (!drive.removable()) return std::string(common::rtrim(cfgDrive)) + ":";
  return std::string(1, drive.letter()) + ":";
}

namespace {
// The drive part followed by the path, or by "\" when the path is blank.
std::string directoryPart(std::string_view cfgDrive, std::string_view path) {
  const std::string_view p = common::rtrim(path);
  return drivePart(cfgDrive) + (p.empty() ? std::string("\\") : std::string(p));
}
}  // namespace

std::string volumeName(std::string_view cfgDrive, std::string_view path, long disk) {
  return directoryPart(cfgDrive, path) + std::to_string(disk) + ".BKP";
}

std::string volumeMask(std::string_view cfgDrive, std::string_view path) {
  return directoryPart(cfgDrive, path) + "*.BKP";
}

std::string chooseVolume(const std::vector<platform::DirEntry>& entries, std::size_t cut) {
  std::string last;
  for (const platform::DirEntry& e : entries) {
    const std::string name = common::padded(e.LNAME, cut);
    // "1.BKP" has its dot at index 1 and qualifies; "A.OLD.BKP" does not, because the first dot
    // leads to "OLD". Without a dot the extension is read from index 14, so a cut of 15 leaves one
    // character there and the entry cannot match.
    std::size_t dot = name.substr(0, 13).find('.');
    if (dot == std::string::npos) dot = 13;
    const std::string ext = dot + 1 < name.size() ? common::upper(name.substr(dot + 1, 3)) : "";
    if (ext == "BKP") return std::string(common::rtrim(name));
    last = std::string(common::rtrim(name));
  }
  return last;
}

std::string candidateName(std::string_view cfgDrive, std::string_view path, std::string_view name) {
  return std::string(common::rtrim(directoryPart(cfgDrive, path) + std::string(common::rtrim(name))));
}

std::string sourcePath(std::string_view path) {
  std::string p(common::rtrim(path));
  // Blank must return early: back() and front() need at least one character, and directoryPart
  // supplies the root's "\" itself.
  if (p.empty()) return p;
  if (p.back() != '\\') p += "\\";
  if (p.front() != '\\') p = "\\" + p;
  return p;
}

std::string withBackslash(std::string_view dir) {
  std::string d(common::rtrim(dir));
  if (!d.empty() && d.back() != '\\') d += "\\";
  return d;
}

}  // namespace kestor::restore
