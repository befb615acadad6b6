#pragma once
// A desktop notification (the bubble in the corner of the screen) through the
// desktop's notification service, for a person logged in to a desktop while
// a run nobody watched goes wrong.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

enum class Urgency : uint8_t { Low = 0, Normal = 1, Critical = 2 };

struct Notification {
  std::string appName;       // "KESTOR"
  std::string icon;          // an icon of the theme ("kestor"), or empty
  std::string desktopEntry;  // the menu entry it belongs to ("kestor"), or empty
  std::string summary;       // one short line
  std::string body;          // plain text (escaped where the service reads markup)
  Urgency urgency = Urgency::Normal;
};

// Shows `n` through the freedesktop notification service
// (org.freedesktop.Notifications) on the user's session bus:
// $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus, else the user's bus
// under /run/user. Returns true once the service has taken it; false, and
// nothing shown, when there is no session bus, no notification service on it
// (nobody logged in to a desktop), or no answer: the whole exchange never
// takes longer than `timeout`.
bool notifyDesktop(const Notification& n, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace platform
