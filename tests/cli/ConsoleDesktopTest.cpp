// The console Desktop: boxes answered by caption or number from input, the
// default at the end of input and with --yes (going on where a question only
// confirms it), windows run as their classes expect, progress on a terminal.

#include <gtest/gtest.h>

#include <sstream>

#include "common/Window.h"
#include "kestor/cli/ConsoleDesktop.h"

namespace {

using common::MessageBox;
using kestor::cli::ConsoleDesktop;
using kestor::cli::ConsoleOptions;

// The text always holds two parts joined by a bar, so a test can check that the bar comes out as a
// line break. With def left at 0 no button is marked as the default, and custom, when given, lists
// captions that are also separated by bars.
MessageBox box(std::string caption, unsigned buttons, int def = 0, std::string custom = "") {
  MessageBox b;
  b.caption = std::move(caption);
  b.text = "line one|line two";
  b.buttons = buttons;
  b.defaultButton = def;
  b.custom = std::move(custom);
  return b;
}

// Takes the box by value and hands it back, so a case can wrap box(...) in place within the table.
MessageBox withId(MessageBox b, common::BoxId id) {
  b.id = id;
  return b;
}

struct BoxCase {
  const char* name;
  MessageBox box;
  std::string input;
  bool yes;
  // The value message() must return: the button's flag for standard buttons, but the 1-based
  // position for custom captions, so "&Quit|&Continue" answered with "continue" gives 2.
  int expected;
  // What declined() must say afterwards. In these cases Cancel counts as declining even when it is
  // the marked default, while No counts only when it is not.
  bool declined;
};

TEST(ConsoleDesktop, AnswersBoxesFromInputOrByDefault) {
  const unsigned yesNoCancel = common::Yes | common::No | common::Cancel;
  // Typed numbers count the buttons offered, not their flags: "2" among Yes, No and Cancel is No.
  // In the case of bad answers an unknown word, a number beyond the three buttons and a blank line
  // are each refused before CANCEL is taken; a blank line therefore does not choose the default,
  // which would have been Yes.
  const BoxCase cases[] = {
      {"caption any case", box("Q", yesNoCancel), "  yes \n", false, common::Yes, false},
      {"number", box("Q", yesNoCancel), "2\n", false, common::No, true},
      {"bad answers asked again", box("Q", yesNoCancel), "maybe\n9\n\nCANCEL\n", false, common::Cancel, true},
      {"end of input: first button", box("Q", yesNoCancel), "", false, common::Yes, false},
      {"end of input: marked default", box("Q", common::OK | common::Cancel, common::Cancel), "", false,
       common::Cancel, true},
      {"custom captions by name", box("Q", 0, 0, "&Quit|&Continue"), "continue\n", false, 2, false},
      {"custom captions: first is default", box("Q", 0, 0, "&Quit|&Continue"), "", false, 1, false},
      {"carriage return at line end", box("Q", common::OK | common::Cancel), "ok\r\n", false, common::OK, false},
      {"--yes takes the default", box("Q", common::OK | common::Cancel, common::Cancel), "ok\n", true,
       common::Cancel, true},
      {"--yes answers from the table: a missing target directory is made",
       withId(box("Directory Not Found!", common::Yes | common::No), common::BoxId::DirectoryNotFound), "", true,
       common::Yes, false},
      {"end of input answers from the table too",
       withId(box("Directory Not Found!", common::Yes | common::No), common::BoxId::DirectoryNotFound), "", false,
       common::Yes, false},
      {"No where No is the safe default is no stop", box("CAUTION!", common::Yes | common::No, common::No), "no\n",
       false, common::No, false},
      {"No that stops", box("Cannot Find CFG.TPS!", common::Yes | common::No), "no\n", false, common::No, true},
  };
  for (const BoxCase& c : cases) {
    // Streams and desktop are made anew for each case, because the desktop remembers a refusal and
    // counts its boxes.
    std::istringstream in(c.input);
    std::ostringstream err;
    ConsoleOptions options;
    options.yes = c.yes;
    ConsoleDesktop desktop(in, err, options);
    EXPECT_EQ(desktop.message(c.box), c.expected) << c.name << "\n" << err.str();
    EXPECT_EQ(desktop.declined(), c.declined) << c.name;
    // Asking again after a bad answer is still the same box, so four lines of input also count as
    // one.
    EXPECT_EQ(desktop.boxesShown(), 1) << c.name;
    EXPECT_NE(err.str().find("line one\nline two"), std::string::npos) << c.name;
    // An untouched stream stands at 0. Reading "ok" would move it on, and even a failed read of
    // empty input would show, since tellg() then returns -1.
    if (c.yes) EXPECT_EQ(in.tellg(), 0) << c.name << ": --yes reads nothing";
  }
}

TEST(ConsoleDesktop, ARetryWithNobodyToAnswerIsNeverTaken) {
  for (bool yes : {false, true}) {
    // The rule must hold with and without a box id, so it cannot hang on an entry for one
    // particular box.
    for (common::BoxId id : {common::BoxId::DriveNotReady, common::BoxId::None}) {
      std::istringstream in("");
      std::ostringstream err;
      ConsoleOptions options;
      options.yes = yes;
      ConsoleDesktop desktop(in, err, options);
      // No default is marked and Retry comes first, so the usual rule of taking the first button
      // would choose Retry and a caller that loops on it would never end. Cancel has to win here.
      const MessageBox retry = withId(box("Error reading Drive A:", common::Retry | common::Cancel), id);
      EXPECT_EQ(desktop.message(retry), common::Cancel);
      EXPECT_TRUE(desktop.declined());
      EXPECT_NE(desktop.unattendedStop(), 0);
      // The line break in front checks that the message starts on a line of its own, not behind
      // the prompt.
      EXPECT_NE(err.str().find("\nkestor-cli: "), std::string::npos) << err.str();
    }
  }
  // A person may retry as often as they like.
  std::istringstream in("retry\nretry\nretry\n");
  std::ostringstream err;
  ConsoleDesktop desktop(in, err, {});
  const MessageBox retry = box("Error reading Drive A:", common::Retry | common::Cancel);
  // One line of input is used per call, and no number of earlier retries turns the answer into
  // Cancel.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(desktop.message(retry), common::Retry);
}

TEST(ConsoleDesktop, ShowsCaptionButtonsAndDefault) {
  std::istringstream in("");
  std::ostringstream err;
  ConsoleDesktop desktop(in, err, {});
  desktop.message(box("Disk Full", common::OK | common::Cancel, common::Cancel));
  const std::string shown = err.str();
  EXPECT_NE(shown.find("[Disk Full]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1) OK  2) Cancel (default)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Cancel (end of input)"), std::string::npos) << shown;
  EXPECT_TRUE(desktop.endOfInput());
}

// A window with two buttons and a text; it counts its events.
class Asking : public common::Window {
 public:
  // Sets up what may and may not be offered: a hidden text and a disabled button that must not
  // appear, and captions whose ampersand must be dropped both when shown and when matched. With
  // closesOnRequest false the window counts a request to close but stays open.
  explicit Asking(bool closesOnRequest = true) : Window("Asking", "Insert"), closes_(closesOnRequest) {
    control("STRING1").text = "Please insert disk 2";
    control("HIDDEN").text = "not shown";
    control("HIDDEN").visible = false;
    control(common::kOkButton).text = "C&ontinue";
    control(common::kCancelButton).text = "&Cancel";
    control("OFFBUTTON").text = "&Off";
    control("OFFBUTTON").enabled = false;
  }
  void opened() override { ++opens; }
  void accepted(const std::string& name) override {
    pressed.push_back(name);
    // The first OK leaves the window open, so runModal has to come back and ask again; only the
    // second one closes it.
    if (name == common::kOkButton && ++oks == 2) close();
    if (name == common::kCancelButton) close();
  }
  void closeRequested() override {
    ++closeRequests;
    if (closes_) close();
  }
  int opens = 0, oks = 0, closeRequests = 0;
  std::vector<std::string> pressed;

 private:
  bool closes_;
};

TEST(ConsoleDesktop, WindowsAreAnsweredLikeBoxesAndClosedAtTheEndOfInput) {
  {
    // The same button is pressed twice, first by its caption and then by its number; the second
    // press closes the window.
    std::istringstream in("continue\n1\n");
    std::ostringstream err;
    ConsoleDesktop desktop(in, err, {});
    Asking w;
    desktop.runModal(w);
    EXPECT_EQ(w.opens, 1);
    EXPECT_EQ(w.pressed, (std::vector<std::string>{common::kOkButton, common::kOkButton}));
    EXPECT_FALSE(desktop.declined());
    const std::string shown = err.str();
    EXPECT_NE(shown.find("[Insert]\nPlease insert disk 2\n"), std::string::npos) << shown;
    // Closing the window is offered as an extra choice numbered after the buttons, and it is the
    // default. The disabled button takes no number, otherwise this entry would be 4.
    EXPECT_NE(shown.find("1) Continue  2) Cancel  3) (close the window) (default)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("not shown"), std::string::npos);
    EXPECT_EQ(shown.find("Off"), std::string::npos);
  }
  {
    std::istringstream in("cancel\n");
    std::ostringstream err;
    ConsoleDesktop desktop(in, err, {});
    Asking w;
    desktop.runModal(w);
    EXPECT_EQ(w.pressed, std::vector<std::string>{common::kCancelButton});
    EXPECT_TRUE(desktop.declined());
  }
  for (bool yes : {false, true}) {
    std::istringstream in("");
    std::ostringstream err;
    ConsoleOptions options;
    options.yes = yes;
    ConsoleDesktop desktop(in, err, options);
    Asking w;
    desktop.runModal(w);
    // With nobody to answer, no button is pressed on the window's behalf; it gets a single request
    // to close, and that counts as declining.
    EXPECT_TRUE(w.pressed.empty());
    EXPECT_EQ(w.closeRequests, 1);
    EXPECT_TRUE(desktop.declined());
  }
  {
    // A window that will not close by its close box is taken off all the same.
    std::istringstream in("");
    std::ostringstream err;
    ConsoleDesktop desktop(in, err, {});
    Asking w(false);
    // This call must return although closeRequested() leaves the window open; asking it again and
    // again would never end.
    desktop.runModal(w);
    EXPECT_TRUE(w.isClosed());
    EXPECT_EQ(w.closeRequests, 1);
  }
}

// A window driven by its timer until it closes itself; its progress (its
// title) shows.
class Ticking : public common::Window {
 public:
  Ticking() : Window("Ticking", "Reading file data ...") {}
  void opened() override { setTimerInterval(1); }
  // Each tick changes the title before the window may close, so the second one shows "Restoring
  // Data :F2.TPS  2048 bytes". The third tick closes it, which is what lets runModal return.
  void timer() override {
    ++ticks;
    setTitle("Restoring Data :F" + std::to_string(ticks) + ".TPS  " + std::to_string(ticks * 1024) + " bytes");
    if (ticks == 3) close();
  }
  int ticks = 0;
};

TEST(ConsoleDesktop, TicksTimerWindowsAndShowsProgressOnlyOnATerminal) {
  for (int mode = 0; mode < 3; ++mode) {  // 0 terminal, 1 not a terminal, 2 terminal but --quiet
    std::istringstream in("");
    std::ostringstream err;
    ConsoleOptions options;
    // Mode 2 is a terminal as well, so it proves that quiet alone is enough to silence the
    // progress.
    options.terminal = mode != 1;
    options.quiet = mode == 2;
    ConsoleDesktop desktop(in, err, options);
    Ticking w;
    desktop.runModal(w);
    EXPECT_EQ(w.ticks, 3);
    const std::string shown = err.str();
    if (mode == 0) {
      // Searching backwards from position 0 tests that the output begins with this text. The
      // opening title "Reading file data ..." is thus not drawn before the first tick, and the
      // carriage return lets each title overwrite the one before.
      EXPECT_EQ(shown.rfind("\rRestoring Data :F1.TPS  1024 bytes", 0), 0u) << shown;
      desktop.clearProgress();
      // Ending on a carriage return puts the cursor back at the left edge, so whatever is printed
      // next starts there.
      EXPECT_EQ(err.str().back(), '\r');
    } else {
      EXPECT_EQ(shown, "") << mode;
    }
  }
}

TEST(ConsoleDesktop, ScriptsDriveTheirWindowAfterItOpened) {
  std::istringstream in("");
  std::ostringstream err;
  ConsoleDesktop desktop(in, err, {});
  int ran = 0;
  // The script is found by the window's name, the first constructor argument, not by its title
  // "Insert". That name is also what makes the cast to Asking below valid.
  desktop.onWindow("Asking", [&](common::Window& w) {
    ++ran;
    EXPECT_EQ(static_cast<Asking&>(w).opens, 1);
    // Two presses are needed because Asking closes on its second OK. Once it is closed the desktop
    // must not turn to the empty input, which would have ended in a refusal.
    w.accepted(common::kOkButton);
    w.accepted(common::kOkButton);
  });
  Asking w;
  desktop.runModal(w);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(w.pressed.size(), 2u);
  EXPECT_EQ(err.str(), "");  // nothing left to ask
  EXPECT_FALSE(desktop.declined());
}

}  // namespace

namespace {

// A wait for the next volume, as kestor-cli's restore host shows it.
ConsoleDesktop::Wait nextVolume() {
  // waitFor() answers with a 0-based index into the captions, so Continue is 0, Disk Info 1 and
  // Cancel 2, although a person types 1, 2 and 3 for them.
  return {common::kNextVolumeWait,
          "Restoring Data",
          {"DISK FULL OR NO DISK INSERTED", "Please insert disk 2"},
          {"C&ontinue", "&Disk Info", "&Cancel"},
          0};
}

// A person picks a button by name or closes the wait; with nobody there the
// answer table presses Continue once, then gives the wait up with its reason
// and exit code, once.
TEST(ConsoleDesktop, WaitsAreAnsweredByAPersonOrByTheAnswerTable) {
  {
    std::istringstream in("disk info\n3\n4\n");
    std::ostringstream err;
    ConsoleDesktop desktop(in, err, {});
    int pressed = 0;
    EXPECT_EQ(desktop.waitFor(nextVolume(), pressed), std::optional<std::size_t>(1));
    EXPECT_EQ(desktop.waitFor(nextVolume(), pressed), std::optional<std::size_t>(2));
    // Picking Cancel in a wait is an ordinary answer that the caller handles; only closing the
    // wait, below, counts as declining.
    EXPECT_FALSE(desktop.declined());
    // Starts out true so that the check for false proves waitFor() wrote to it.
    bool byTable = true;
    EXPECT_EQ(desktop.waitFor(nextVolume(), pressed, &byTable), std::nullopt);  // (close the window)
    EXPECT_FALSE(byTable);
    EXPECT_TRUE(desktop.declined());
    // The caller holds this counter across its calls, and answers given by a person must leave it
    // alone.
    EXPECT_EQ(pressed, 0);
    const std::string shown = err.str();
    EXPECT_NE(shown.find("[Restoring Data]\nDISK FULL OR NO DISK INSERTED\nPlease insert disk 2\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("1) Continue  2) Disk Info  3) Cancel  4) (close the window) (default)"), std::string::npos)
        << shown;
  }
  for (bool yes : {true, false}) {  // --yes, or the end of input
    std::istringstream in("");
    std::ostringstream err;
    ConsoleOptions options;
    options.yes = yes;
    ConsoleDesktop desktop(in, err, options);
    int pressed = 0;
    bool byTable = false;
    // Without --yes the desktop learns that input has ended only by trying to read. That first
    // call closes the wait, and the answer table takes over from the next one; with --yes it
    // answers from the start.
    if (!yes) EXPECT_EQ(desktop.waitFor(nextVolume(), pressed), std::nullopt);  // input ends here
    EXPECT_EQ(desktop.waitFor(nextVolume(), pressed, &byTable), std::optional<std::size_t>(0));
    // The flag stays false although the table pressed Continue: it marks only a wait that the
    // table gave up.
    EXPECT_FALSE(byTable);
    EXPECT_EQ(desktop.waitFor(nextVolume(), pressed, &byTable), std::nullopt);
    EXPECT_TRUE(byTable);
    EXPECT_TRUE(desktop.declined());
    EXPECT_EQ(desktop.unattendedStop(), 3);
    // The reason joins the wait's title with the last of its text lines; the first line, about the
    // disk being full, is left out.
    const std::string line =
        "the next volume of the set is not there and nobody is there to insert it (Restoring Data: Please insert "
        "disk 2)";
    EXPECT_EQ(desktop.unattendedStopReason(), line);
    const std::string shown = err.str();
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
    // The first and the last match are at the same place, so the reason was printed exactly once.
    EXPECT_EQ(shown.find(line), shown.rfind(line)) << shown;
  }
}

}  // namespace
