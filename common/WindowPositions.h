#pragma once
// Window positions kept in a window-position file ("KESTOR.INI",
// "qvrepts.INI"): one section per window, named after its procedure, with the
// keys "XPos", "YPos", "Width", "Height", "Maximize" and "Minimize".

#include <optional>
#include <string>

#include "common/IniFile.h"

namespace common {

struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool minimized = false;
};

class WindowPositions {
 public:
  explicit WindowPositions(std::string iniHostPath) : ini_(std::move(iniHostPath)) {}

  // The placement saved under `procedureName`, or nothing when none was saved
  // (any of XPos, YPos, Width, Height missing).
  std::optional<WindowPlacement> load(const std::string& procedureName) const;

  // Saves `p` under `procedureName`.
  Status save(const std::string& procedureName, const WindowPlacement& p);

  const std::string& path() const { return ini_.path(); }

 private:
  IniFile ini_;
};

}  // namespace common
