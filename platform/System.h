#pragma once
// Other services of the operating system: sound, the beep, window-drag
// setting, floppy format, critical-error dialogs, the settings directory.

#include <optional>
#include <string>

namespace platform {

// The system beep (writes BEL to the controlling terminal where there is one).
void beep();

// Plays a sound file asynchronously; silently nothing where no player or sound
// device exists. `hostPath` may be relative to the process's directory.
void playSound(const std::string& hostPath);

// Whether windows are dragged with their contents shown; nothing where the
// platform has no such setting.
std::optional<bool> dragFullWindows();
// Changes that setting where it exists; false where it does not.
bool setDragFullWindows(bool on);

// Result codes of the shell's format dialog.
constexpr int FORMAT_ERROR = -1;
constexpr int FORMAT_CANCEL = -2;
constexpr int FORMAT_NOFORMAT = -3;
// Shows the platform's format dialog for `drive` (0 = A:) and returns its
// result; FORMAT_NOFORMAT where the platform has no format dialog.
int formatDrive(int drive);

// Keeps the system's critical-error dialogs off while it lives (no-op where
// there are none).
class CriticalErrorsOff {
 public:
  CriticalErrorsOff();
  ~CriticalErrorsOff();
  CriticalErrorsOff(const CriticalErrorsOff&) = delete;
  CriticalErrorsOff& operator=(const CriticalErrorsOff&) = delete;
};

// The directory where files named without a directory in the Windows
// directory live ("KESTOR.INI", "qvrepts.INI"): $XDG_CONFIG_HOME or
// ~/.config, created when missing.
std::string windowsDirectory();

// The value of the environment variable `name`; empty when it is not set.
std::string environmentVariable(const std::string& name);

}  // namespace platform
