/*
 * Switches a drag setting off on construction and back on at destruction, through two replaceable
 * functions.
 */
#include "qvrepts/DragFullWindowsOff.h"

#include "platform/System.h"

namespace qvrepts {

DragSetting platformDragSetting() {
  return {[] { return platform::dragFullWindows(); },
          [](bool on) { return platform::setDragFullWindows(on); }};
}

DragFullWindowsOff::DragFullWindowsOff(DragSetting setting) : setting_(std::move(setting)) {
  std::optional<bool> now = setting_.get ? setting_.get() : std::nullopt;
  // Only a change that set confirms is undone later, so the destructor never calls an empty set.
  if (now.value_or(false) && setting_.set) switchedOff_ = setting_.set(false);
}

DragFullWindowsOff::~DragFullWindowsOff() {
  if (switchedOff_) setting_.set(true);
}

}  // namespace qvrepts
