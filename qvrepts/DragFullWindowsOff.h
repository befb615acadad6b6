#pragma once
// While the launcher runs, windows are dragged as outlines: a setting that
// shows window contents while dragging is switched off at start and switched
// on again at the end, and left alone when it was off already or the platform
// has no such setting.

#include <functional>
#include <optional>

namespace qvrepts {

struct DragSetting {
  std::function<std::optional<bool>()> get;  // nothing: the platform has no such setting
  std::function<bool(bool)> set;             // false: not changed
};

// platform::dragFullWindows and platform::setDragFullWindows.
DragSetting platformDragSetting();

class DragFullWindowsOff {
 public:
  explicit DragFullWindowsOff(DragSetting setting = platformDragSetting());
  ~DragFullWindowsOff();
  DragFullWindowsOff(const DragFullWindowsOff&) = delete;
  DragFullWindowsOff& operator=(const DragFullWindowsOff&) = delete;

  // True when the setting was on and this object switched it off.
  bool switchedOff() const { return switchedOff_; }

 private:
  DragSetting setting_;
  bool switchedOff_ = false;
};

}  // namespace qvrepts
