/*
 * Stores window placements as INI values and reads them back, one section per window. load() needs
 * all four numbers of position and size and gives nothing otherwise; the two state flags are
 * optional and read as off when missing.
 */
#include "common/WindowPositions.h"

#include <limits>

namespace common {

namespace {
// Marks a key that is missing or not a number. Zero or -1 would not do, since a window can lie at
// such coordinates on a desktop with several screens.
constexpr long kMissing = std::numeric_limits<long>::min();
}

std::optional<WindowPlacement> WindowPositions::load(const std::string& procedureName) const {
  const long x = ini_.getNumber(procedureName, "XPos", kMissing);
  const long y = ini_.getNumber(procedureName, "YPos", kMissing);
  const long w = ini_.getNumber(procedureName, "Width", kMissing);
  const long h = ini_.getNumber(procedureName, "Height", kMissing);
  if (x == kMissing || y == kMissing || w == kMissing || h == kMissing) return std::nullopt;
  WindowPlacement p;
  p.x = static_cast<int>(x);
  p.y = static_cast<int>(y);
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  // Any number but 0 counts as on; save() writes 1 or 0.
  p.maximized = ini_.getNumber(procedureName, "Maximize", 0) != 0;
  p.minimized = ini_.getNumber(procedureName, "Minimize", 0) != 0;
  return p;
}

Status WindowPositions::save(const std::string& procedureName, const WindowPlacement& p) {
  // One rewrite for the whole placement, so a window never keeps half of it.
  return ini_.putAll(procedureName, {{"XPos", std::to_string(p.x)},
                                     {"YPos", std::to_string(p.y)},
                                     {"Width", std::to_string(p.width)},
                                     {"Height", std::to_string(p.height)},
                                     {"Maximize", p.maximized ? "1" : "0"},
                                     {"Minimize", p.minimized ? "1" : "0"}});
}

}  // namespace common
