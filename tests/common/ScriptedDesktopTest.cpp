/*
 * Tests the scripted desktop that other tests use in place of a screen. Answers and scripts are
 * set up first; boxes and modal windows then take them in turn and are recorded. What a test did
 * not foresee, such as a box without an answer or a window left open, must fail that test instead
 * of hanging it, and EXPECT_NONFATAL_FAILURE catches those failures here.
 */
#include "tests/support/ScriptedDesktop.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace testsupport {
namespace {

using common::MessageBox;

MessageBox box(std::string text, std::string caption, unsigned buttons) {
  MessageBox b;
  b.text = std::move(text);
  b.caption = std::move(caption);
  b.buttons = buttons;
  return b;
}

// Counts down on its timer and closes itself at zero.
class CountdownWindow : public common::Window {
 public:
  CountdownWindow(int ticks, int interval) : Window("Countdown", "Countdown"), ticks_(ticks) {
    setTimerInterval(interval);
  }
  void opened() override { ++openedCalls; }
  void timer() override {
    ++timerCalls;
    // Only an exact zero closes the window. A start of -1 moves away from zero, and a test below
    // uses that for a window that stays open.
    if (--ticks_ == 0) close();
  }
  int openedCalls = 0;
  int timerCalls = 0;

 private:
  int ticks_;
};

TEST(ScriptedDesktop, AnswersBoxesInTurnAndRecordsThem) {
  ScriptedDesktop d;
  // The caption is optional: this answer also checks the title of the box, the next one takes any
  // title.
  d.answer(common::No, std::string("Confirm"));
  d.answer(common::Retry);
  EXPECT_EQ(d.message(box("Restore now?", "Confirm", common::Yes | common::No)), common::No);
  EXPECT_EQ(d.message(box("Insert disk", "", common::Retry | common::Cancel)), common::Retry);
  EXPECT_EQ(d.texts(), (std::vector<std::string>{"Restore now?", "Insert disk"}));
  EXPECT_EQ(d.pendingAnswers(), 0u);

  d.setAnswerDefaults(true);
  MessageBox b = box("Go on?", "Q", common::Yes | common::No);
  // The answer queue is empty by now, so the box's own default decides: No, although Yes is shown
  // first.
  b.defaultButton = common::No;
  EXPECT_EQ(d.message(b), common::No);
}

TEST(ScriptedDesktop, UnexpectedBoxOrWrongCaptionFailsTheTest) {
  ScriptedDesktop d;
  // The unexpected box must fail the test with its text in the message and still return an answer,
  // here OK, so that the calling code can go on. EXPECT_NONFATAL_FAILURE wants exactly one
  // failure, so a wrong answer would show as a second.
  EXPECT_NONFATAL_FAILURE(
      EXPECT_EQ(d.message(box("Disk full", "Backup", common::OK | common::Cancel)), common::OK),
      "Disk full");
  d.answer(common::OK, std::string("Backup"));
  EXPECT_NONFATAL_FAILURE(d.message(box("Done", "Restore", common::OK)), "expected \"Backup\"");
  EXPECT_EQ(d.boxes.size(), 2u);
}

TEST(ScriptedDesktop, RunsScriptsThenTimerUntilTheWindowCloses) {
  ScriptedDesktop d;
  int scriptRuns = 0;
  d.onWindow("Countdown", [&](common::Window& w) {
    ++scriptRuns;
    // The cast holds because only a CountdownWindow is run under this name in the test.
    EXPECT_EQ(static_cast<CountdownWindow&>(w).openedCalls, 1);  // after opened()
  });
  CountdownWindow w(5, 10);
  d.runModal(w);
  EXPECT_TRUE(w.isClosed());
  EXPECT_EQ(w.timerCalls, 5);
  EXPECT_EQ(scriptRuns, 1);
  EXPECT_EQ(d.windowsRun, std::vector<std::string>{"Countdown"});

  // Queued scripts: each run takes the next one, the last one stays.
  std::vector<int> order;
  d.onWindow("Other", [&](common::Window& w) { order.push_back(1); w.close(); });
  d.onWindow("Other", [&](common::Window& w) { order.push_back(2); w.close(); });
  for (int i = 0; i < 3; ++i) {
    common::Window o("Other", "Other");
    d.runModal(o);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
}

TEST(ScriptedDesktop, AModalWindowLeftOpenFailsTheTest) {
  ScriptedDesktop d;
  common::Window noTimer("Stuck", "Stuck");
  EXPECT_NONFATAL_FAILURE(d.runModal(noTimer), "Stuck still open");
  // A window without a timer can no longer change once its script is done. One with a running
  // timer needs a limit on the ticks, which is what the second failure reports.
  CountdownWindow never(-1, 10);  // its count never reaches zero
  EXPECT_NONFATAL_FAILURE(d.runModal(never), "timer ticks");
}

TEST(ScriptedDesktop, RefreshFoldersAndModeless) {
  ScriptedDesktop d;
  int seen = 0;
  d.onRefresh("Countdown", [&](common::Window&) { ++seen; });
  CountdownWindow w(1, 10);
  common::Window other("Other", "Other");
  d.refresh(w);
  d.refresh(other);
  // Each refresh is counted, but the script runs only for the window whose name it was given.
  EXPECT_EQ(d.refreshes, 2);
  EXPECT_EQ(seen, 1);

  d.answerFolder(std::string("E:\\BACKUP"));
  EXPECT_EQ(d.pickFolder("Select Backup Directory", "C:\\"), "E:\\BACKUP");
  EXPECT_EQ(d.pickFolder("Again", "C:\\"), std::nullopt);  // nothing queued: cancelled
  EXPECT_EQ(d.folderTitles, (std::vector<std::string>{"Select Backup Directory", "Again"}));

  auto m = std::make_shared<CountdownWindow>(1, 0);
  d.openModeless(m);
  EXPECT_EQ(m->openedCalls, 1);
  EXPECT_EQ(d.modeless.size(), 1u);
}

}  // namespace
}  // namespace testsupport
