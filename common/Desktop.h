#pragma once
// The person at the screen, behind an interface. The Qt program renders boxes
// and windows; tests answer them from a script; the command-line front end
// answers them from its options and standard input.

#include <memory>
#include <optional>
#include <string>

#include "common/MessageBox.h"
#include "common/Window.h"

namespace common {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Shows `box` modally; returns the standard button value pressed, or the
  // 1-based position of the custom button pressed. The normal cursor is shown
  // while the box is up.
  virtual int message(const MessageBox& box) = 0;

  // Shows `window` and runs its event loop until window.isClosed(). Calls
  // window.opened() once the window is shown.
  virtual void runModal(Window& window) = 0;

  // Shows `window` beside the others; it lives until it closes itself or the
  // program ends.
  virtual void openModeless(std::shared_ptr<Window> window) = 0;

  // The folder browser. Returns the chosen folder (Windows-style path such as
  // "E:\\BACKUP\\DAILY"), or nothing when cancelled. Leaves the current
  // directory of the process unchanged.
  virtual std::optional<std::string> pickFolder(const std::string& title,
                                                const std::string& start) = 0;

  // The busy cursor on or off.
  virtual void busy(bool on) = 0;

  // The system beep.
  virtual void beep() = 0;

  // Plays a sound file asynchronously; silently nothing where sound is unavailable.
  virtual void play(const std::string& wavFile) = 0;

  // `window`'s state changed during a long step: repaint it and let pending
  // user events through (an engine calls this from its progress points).
  virtual void refresh(Window& window) = 0;

  // The run read or wrote data (an engine's host calls this from its
  // progress points): a question asked after this is a new one, even when its
  // words are those of the last (the next volume's "Incorrect Set?").
  virtual void dataMoved() {}

  // A run with nobody at the screen that had to stop where a person was
  // needed (common/Answers.h): the exit code the answer table gives for it;
  // 0 when it did not, and always 0 with a person at the screen.
  virtual int unattendedStop() const { return 0; }
  // Why such a run had to stop, with the box or window that needed the
  // person ("the target disk has not enough free space (Disk Full: ...)");
  // where it did not have to stop, the last box it answered; empty when it
  // met none, and always with a person at the screen.
  virtual std::string unattendedStopReason() const { return {}; }
};

}  // namespace common
