#pragma once
// The answer table: for every message box and every waiting window of both
// programs, its default button, what Esc and the close box mean, and what a
// run with nobody at the screen answers. The Qt boxes, the console of
// kestor-cli and the no-screen desktop of an unattended /PATH run all read it;
// nothing else decides how a box is answered without a person.
//
// What a run with nobody at the screen may do:
//  - it never answers Retry, never waits for a disk or a window, and never
//    answers one question the same way twice in a row (the same box with
//    nothing read or written since it was answered): where a person would be
//    needed the run ends with a one-line reason and a failure exit code;
//  - it never creates the configuration table or resets the set number;
//  - "Incorrect Set?" is answered OK only when the volume belongs to the set
//    being read (the asking window says so in MessageBox::goOnIsSafe);
//  - a set older than the last backup is restored only when the run allows it
//    (UnattendedPolicy::restoreOlder), and then the set numbers are left alone.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/BoxId.h"
#include "common/ExitCodes.h"
#include "common/MessageBox.h"

namespace common {

class Window;

// What Esc and the close box do to a box.
enum class OnEscape {
  Button,    // the box returns `escapeButton`
  AskAgain,  // nothing: the box stays until a button is pressed
  Nothing,   // the box closes and returns 0 (no button): the asker does nothing
};

// What a run with nobody at the screen answers.
enum class Unattended {
  Answer,                // `answer`
  Fail,                  // the run needs a person: `stop`, and the run fails
  AnswerIfSafe,          // `answer` when the box says going on is safe, else as Fail
  AnswerIfOlderAllowed,  // `answer` when the run allows older sets, else as Fail
};

struct BoxRule {
  BoxId id;
  const char* caption;  // the caption (or, for a box without one, the start of
                        // its text) the row stands for; a box's own caption
                        // starts with it
  int defaultButton;    // a Button value, or a 1-based custom position
  OnEscape escape;
  int escapeButton;     // for OnEscape::Button
  Unattended unattended;
  int answer;           // Answer, AnswerIf...: the button given
  int stop;             // Fail, and AnswerIf... when the condition fails: the button given
  int exitCode;         // ... and the exit code the run then ends with
  const char* reason;   // ... and the one-line reason printed
};

// The row of `id`; nullptr for BoxId::None.
const BoxRule* boxRule(BoxId id);
// Every row, in BoxId order.
const std::vector<BoxRule>& boxRules();

// The default button of `box`: its row's default, else the box's own
// (MessageBox::defaultButton, or the first button).
int defaultOf(const MessageBox& box);

// What Esc and the close box mean for `box`. A box without a row: its only
// button, else Cancel, else No when it has one, else it asks again.
struct Escape {
  OnEscape kind = OnEscape::AskAgain;
  int button = 0;
};
Escape escapeOf(const MessageBox& box);

// Windows that wait for a person. A run with nobody there presses `pressOnce`
// once (when set) and, if the window is still open after that, gives it up as
// its close box would: the run then fails with `exitCode` and `reason`.
struct WindowRule {
  const char* procedure;
  const char* pressOnce;  // nullptr: given up at once
  int exitCode;
  const char* reason;
};
const WindowRule* windowRule(const std::string& procedure);

// The waits of the table by name: the next disk of a backup on A: or B:, and
// the next volume of a restore (the windows of those names, and kestor-cli's
// hosts, which wait without a window).
constexpr const char* kNextDiskWait = "GetNext";
constexpr const char* kNextVolumeWait = "GetNext2";
const std::vector<WindowRule>& windowRules();

// What the person who started an unattended run allowed beforehand.
struct UnattendedPolicy {
  bool restoreOlder = false;  // restore a set older than the last backup
};

// The answers of a run with nobody at the screen, read from the table. One per
// run; it remembers why the run had to stop.
class UnattendedAnswers {
 public:
  // Reasons are written to `err` as "<program>: <reason> (<box or window>)".
  UnattendedAnswers(std::ostream& err, std::string program, UnattendedPolicy policy = {});

  void setPolicy(UnattendedPolicy policy) { policy_ = policy; }

  // The answer to `box`.
  int answer(const MessageBox& box);

  // Data was read or written since the last answer: the next box is not the
  // same question again, whatever its words.
  void dataMoved() { lastKey_.clear(); }

  // For a waiting window the run meets (`pressedBefore`: how often this
  // window has been pressed already): the button to press now, or nothing when
  // it must be given up (the failure is then recorded). Windows without a row:
  // nothing, with no failure recorded (the caller decides).
  std::optional<std::string> press(const Window& window, int pressedBefore);
  bool hasRule(const Window& window) const;
  // The same for a wait a front end shows without a window, by the
  // procedure name of its row: `canPress` whether the row's button is there
  // to press; `what` names the wait in the reason ("Restoring Data: Please
  // insert disk 2"). True when the button is to be pressed now; false when
  // the wait must be given up (the failure is then recorded, for a row).
  bool press(const std::string& procedure, bool canPress, const std::string& what, int pressedBefore);

  // Why the run had to stop: 0 when it did not, else an exit code.
  int stopExit() const { return stopExit_; }
  const std::string& stopReason() const { return stopReason_; }
  // The reason with the box or window that had it, as written to `err`
  // without the program's name: "<reason> (<box or window>)".
  const std::string& stopLine() const { return stopLine_; }
  // The last box answered, as one line (boxLine); empty before the first.
  const std::string& lastBox() const { return lastBox_; }

 private:
  void stop(int exitCode, const std::string& reason, const std::string& what);

  std::ostream& err_;
  std::string program_;
  UnattendedPolicy policy_;
  std::string lastKey_;
  int repeats_ = 0;
  int stopExit_ = 0;
  std::string stopReason_;
  std::string stopLine_;
  std::string lastBox_;
};

// The text of a box as one short line (line breaks as blanks, cut at `max`).
std::string boxLine(const MessageBox& box, std::size_t max = 200);

// "a, b, c" for at most `max` names, then "… and N more".
std::string nameList(const std::vector<std::string>& names, std::size_t max = 10);

}  // namespace common
