#pragma once
// The person at a console. A message box is printed on standard error with
// its caption, text and numbered buttons, and answered by one line of
// standard input: a button's caption (without "&", any case) or its number.
// At the end of input, or with --yes, nobody is there to answer: every box is
// answered from the answer table (common/Answers.h), which never retries and
// never waits; where a person would be needed the run is stopped with a
// one-line reason and the exit code the table gives (unattendedStop()).
//
// A modal window is run as its class expects: opened(), then the script the
// command registered for it (if any), then timer ticks while it has a timer;
// a window that still waits for an answer is shown like a box, titled by its
// title, with its visible text controls as the text and its visible enabled
// buttons (common::isButtonName()) as the choices; the chosen
// button's event is called. A window has no marked default: at the end of
// input (or with --yes) a waiting window of the answer table is pressed or
// given up as the table says; any other is closed as its close box closes it,
// which each window class turns into its own way of giving up (a picker goes
// on with what it holds).
//
// A wait for the person that is no window (the next disk of a backup or a
// restore) is shown as a window is (waitFor).
//
// Progress is one updating line on a terminal and nothing otherwise.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Answers.h"
#include "common/Desktop.h"

namespace kestor::cli {

struct ConsoleOptions {
  bool yes = false;       // answer every question without reading input
  bool quiet = false;     // no progress line
  bool terminal = false;  // standard error is a terminal (progress is shown there)
  bool echo = false;      // show each answer read (input that is not typed at a terminal)
  common::UnattendedPolicy policy;  // what an unattended run was allowed beforehand
};

class ConsoleDesktop : public common::Desktop {
 public:
  using WindowScript = std::function<void(common::Window&)>;

  // Questions are printed on `err` and answered from `in`.
  ConsoleDesktop(std::istream& in, std::ostream& err, ConsoleOptions options);
  ~ConsoleDesktop() override;

  // Runs `script` for every modal window of `procedureName`, right after its
  // opened() event, when the window is still open. The script drives the
  // window through its event methods, as a person would; a window it leaves
  // open is then run as usual.
  void onWindow(const std::string& procedureName, WindowScript script);

  // Answers every box of `id` with `button` without reading input (the
  // command line already said what the person wants): the box is shown, and
  // the answer with `why` beside it.
  void answerBoxes(common::BoxId id, int button, std::string why);

  // A wait for the person without a window: `title`, its lines of text and
  // its buttons (captions with "&"), shown as a window is shown, with "(close
  // the window)" after the buttons as its default. With nobody there (--yes,
  // end of input) it is pressed or given up as the answer table's row for
  // `procedure` says: `pressOnce` is the index among `buttons` of the row's
  // button, `pressed` how often the table pressed it already (counted up
  // here). Returns the index chosen, or nothing when the wait was given up
  // (closed, or nobody there); the run is then declined(). `byTable`, when
  // given, says whether the answer table gave it up.
  struct Wait {
    std::string procedure;
    std::string title;
    std::vector<std::string> lines;
    std::vector<std::string> buttons;
    std::optional<std::size_t> pressOnce;
  };
  std::optional<std::size_t> waitFor(const Wait& wait, int& pressed, bool* byTable = nullptr);
  // The person gave up (a wait's Cancel that ended the run).
  void decline() { declined_ = true; }

  // Runs `hook` each time a window of `procedureName` is repainted while it
  // works (after each chunk of the compressor, say); nullptr removes it.
  void onRefresh(const std::string& procedureName, WindowScript hook);

  // common::Desktop
  int message(const common::MessageBox& box) override;
  void runModal(common::Window& window) override;
  void openModeless(std::shared_ptr<common::Window> window) override;
  // There is no folder browser here: always cancelled.
  std::optional<std::string> pickFolder(const std::string& title, const std::string& start) override;
  void busy(bool) override {}
  void beep() override {}
  void play(const std::string&) override {}
  void refresh(common::Window& window) override;
  int unattendedStop() const override { return answers_.stopExit(); }
  void dataMoved() override { answers_.dataMoved(); }
  std::string unattendedStopReason() const override {
    return answers_.stopExit() != 0 ? answers_.stopLine() : answers_.lastBox();
  }

  // Shows `line` as the progress line (at most ten times a second unless
  // `force`); nothing when quiet or not on a terminal.
  void showProgress(const std::string& line, bool force = false);
  // Whether a progress line is shown at all (a terminal, and not --quiet).
  bool showsProgress() const { return options_.terminal && !options_.quiet; }
  // Takes the progress line off the terminal (before other output).
  void clearProgress();

  // What the run went through.
  int boxesShown() const { return boxes_; }
  // Boxes that only told of something gone wrong (one button), as against
  // questions answered.
  int warningsShown() const { return warnings_; }
  // A question was answered with Cancel or Abort, or with No where No is not
  // the box's default (a stop), or a window was given up (its Cancel button
  // closed it, or it was closed at the end of input).
  bool declined() const { return declined_; }
  bool endOfInput() const { return eof_; }

  // The 0-based choice among `buttons` (captions with "&"): read from input,
  // or `automatic` at the end of input and with --yes. Shown on `err` first.
  std::size_t ask(const std::string& caption, const std::string& text,
                  const std::vector<std::string>& buttons, std::size_t automatic);

 private:
  bool unattended() const { return options_.yes || eof_; }
  void show(const std::string& caption, const std::string& text, const std::vector<std::string>& buttons,
            std::size_t automatic);
  // The choice read from input; nothing at its end.
  std::optional<std::size_t> read(const std::vector<std::string>& buttons);
  // A window that waits for a button, shown like a box; false when it could
  // not be answered (end of input, --yes, or no button to press).
  bool present(common::Window& window);
  void progress(common::Window& window, bool force);
  std::string progressLine(common::Window& window) const;

  std::istream& in_;
  std::ostream& err_;
  ConsoleOptions options_;
  std::map<std::string, WindowScript> scripts_;
  std::map<std::string, WindowScript> refreshHooks_;
  std::map<common::BoxId, std::pair<int, std::string>> givenAnswers_;  // answerBoxes
  std::vector<std::shared_ptr<common::Window>> modeless_;
  std::ostringstream reasons_;  // why the run stops, printed after the answer line
  common::UnattendedAnswers answers_;
  void printReasons();
  int boxes_ = 0;
  int warnings_ = 0;
  bool declined_ = false;
  bool eof_ = false;
  std::size_t progressWidth_ = 0;  // characters of the progress line on screen
  std::string progressText_;
  std::chrono::steady_clock::time_point lastProgress_{};
};

// A button's caption as the console shows it: "&" removed ("C&ontinue" ->
// "Continue"; "&&" stays one "&").
std::string plainCaption(const std::string& caption);

// The buttons of a window in the order a person meets them: its visible,
// enabled buttons (common::isButtonName()) whose text is not empty,
// common::kOkButton first, common::kCancelButton last, the others in name
// order between.
std::vector<std::string> windowButtons(const common::Window& window);
// The texts of a window's visible text controls (not buttons), in name order.
std::vector<std::string> windowTexts(const common::Window& window);

// `text` as it may go to a terminal: every control character shown as "\xHH"
// (C0, DEL, and C1 whether a byte of its own or encoded in UTF-8), so that a
// name read from a volume or the log cannot move the cursor, change colours or
// send the terminal commands. Line breaks are kept when `keepLineBreaks`.
// Everything the console prints that did not come from this program goes
// through here.
std::string printable(std::string_view text, bool keepLineBreaks = false);

}  // namespace kestor::cli
