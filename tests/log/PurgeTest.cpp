// The purge: range checks with their focus rules, the warning, the pass in
// slices with Cancel between them, whole sets only, the remembered range.

#include <gtest/gtest.h>

#include <chrono>

#include "kestor/log/PurgeCheck.h"
#include "kestor/log/PurgeForm.h"
#include "kestor/log/PurgeProcess.h"
#include "tests/log/LogFixture.h"

using kestor::log::PurgeCheck;
using kestor::log::PurgeForm;
using kestor::log::PurgeProcess;
using kestor::log::PurgeSlices;

namespace {

// Drives the purge of the backup log through its windows on a scripted desktop and then reads the
// log back. Most tests fill the log with addRange, let purge() register what is typed and pressed
// in each window, and compare the set numbers and file counts that remain. Two tests go underneath
// that path: one calls PurgeForm without running it, to see its range checks, and one runs
// PurgeProcess by itself with the range put straight into ctx->glo.
class Purge : public logtest::LogDir {
 protected:
  // The base SetUp creates the log tables and ctx, so it has to come before openLog, which opens
  // the log through ctx.
  void SetUp() override {
    LogDir::SetUp();
    openLog();
  }
  // Runs the form: types the range, presses Start Deleting; the check is
  // answered by `confirm`, the form is then expected to close.
  void purge(const std::string& start, const std::string& end, bool confirm = true, PurgeSlices slices = {}) {
    // Both window handlers are registered before runModal, because the form and the check it
    // brings up are answered while that call is running.
    desktop.onWindow("PurgeForm", [&](common::Window& w) {
      w.control(PurgeForm::kFirstSet).text = start;
      w.changed(PurgeForm::kFirstSet);
      w.control(PurgeForm::kLastSet).text = end;
      w.changed(PurgeForm::kLastSet);
      w.accepted(PurgeForm::kStartDeleting);
    });
    desktop.onWindow("PurgeCheck", [confirm](common::Window& w) {
      w.accepted(confirm ? PurgeCheck::kStartDeleting : PurgeCheck::kCancel);
    });
    PurgeForm form(*ctx, slices);
    desktop.runModal(form);
  }
  static std::vector<int32_t> ids(int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t i = first; i <= last; ++i) v.push_back(i);
    return v;
  }
  // Every set left has all its files.
  void expectWholeSets(int itemsPerSet) {
    // A failed count comes back from items() as -1 and so fails here too. Only sets still in the
    // log are visited, so files left behind by a deleted set need a check of their own.
    for (int32_t id : setIds()) EXPECT_EQ(items(id), itemsPerSet) << "set " << id;
  }
};

// With 0..0 both ends are bad and the focus goes to the first field, so the first set is judged
// before the last. With 5..3 each number is fine alone and the last field gets the focus.
TEST_F(Purge, RangeChecksMoveTheFocusAndDeleteNothing) {
  addRange(1, 10, 2);
  struct Case {
    const char* start;
    const char* end;
    const char* focus;
  } cases[] = {
      {"5", "3", PurgeForm::kLastSet},
      {"0", "3", PurgeForm::kFirstSet},
      {"", "3", PurgeForm::kFirstSet},
      {"3", "0", PurgeForm::kLastSet},
      {"0", "0", PurgeForm::kFirstSet},
  };
  for (const auto& c : cases) {
    PurgeForm form(*ctx);
    form.opened();
    form.control(PurgeForm::kFirstSet).text = c.start;
    form.changed(PurgeForm::kFirstSet);
    form.control(PurgeForm::kLastSet).text = c.end;
    form.changed(PurgeForm::kLastSet);
    // The request count is taken just before the button, so a rise proves that this press asked
    // for the focus, even if the field had it already.
    int before = form.focusRequest();
    form.accepted(PurgeForm::kStartDeleting);
    EXPECT_EQ(form.focus(), c.focus) << c.start << ".." << c.end;
    EXPECT_GT(form.focusRequest(), before);
    EXPECT_FALSE(form.isClosed());
  }
  EXPECT_TRUE(desktop.windowsRun.empty());
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(setIds(), ids(1, 10));
}

TEST_F(Purge, DeletesTheSetsInRangeWithTheirFilesAndRemembersTheRange) {
  addRange(1, 400, 3);
  purge("1", "300");
  EXPECT_EQ(desktop.windowsRun, (std::vector<std::string>{"PurgeForm", "PurgeCheck", "PurgeProcess"}));
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(setIds(), ids(301, 400));
  // Set 300 is the last one in the range. Its own row is gone, so expectWholeSets would not notice
  // files of it that stayed.
  EXPECT_EQ(items(300), 0);
  expectWholeSets(3);
  EXPECT_EQ(integrity(), "ok");

  // The next form shows the range used last.
  PurgeForm next(*ctx);
  next.opened();
  EXPECT_EQ(next.control(PurgeForm::kFirstSet).text, "1");
  EXPECT_EQ(next.control(PurgeForm::kLastSet).text, "300");
  EXPECT_EQ(next.control(PurgeForm::kFirstSetLabel).text, "Start at set#");
  EXPECT_EQ(next.control(PurgeForm::kLastSetLabel).text, "Finish at set#");
  EXPECT_EQ(next.title(), "Purge Backup Log");
}

// The cases share one log and run in order, so each `left` includes what the earlier purges took
// away.
TEST_F(Purge, RangesOfOneSetAndOfNoSet) {
  addRange(1, 20, 2);
  struct Case {
    const char* start;
    const char* end;
    std::vector<int32_t> left;
  } cases[] = {
      {"7", "7", [] { auto v = ids(1, 20); v.erase(v.begin() + 6); return v; }()},
      {"500", "600", {}},
      {"15", "99999999", {}},
  };
  cases[1].left = cases[0].left;
  cases[2].left = ids(1, 6);
  // 15..99999999 ends far past the last set and takes 15 to 20, which leaves 1 to 6 and 8 to 14,
  // as 7 went in the first case.
  for (int i = 8; i <= 14; ++i) cases[2].left.push_back(i);
  for (const auto& c : cases) {
    purge(c.start, c.end);
    EXPECT_EQ(setIds(), c.left) << c.start << ".." << c.end;
  }
  expectWholeSets(2);
}

TEST_F(Purge, TheWarningCancelledDeletesNothingAndClosesTheForm) {
  addRange(1, 5, 1);
  purge("1", "5", /*confirm=*/false);
  EXPECT_EQ(desktop.windowsRun, (std::vector<std::string>{"PurgeForm", "PurgeCheck"}));
  EXPECT_EQ(setIds(), ids(1, 5));

  PurgeCheck check;
  EXPECT_EQ(check.title(), "Deletion Check");
  EXPECT_EQ(check.control(PurgeCheck::kHeading).text, "WARNING");
  EXPECT_EQ(check.control(PurgeCheck::kWarning).text,
            "You are about to start deleting entries from the backup log. If this is not what you "
            "intended press CANCEL now");
  EXPECT_EQ(check.control(PurgeCheck::kStartDeleting).text, "Start Deleting");
  EXPECT_EQ(check.control(PurgeCheck::kCancel).text, "&Cancel");
  check.closeRequested();
  EXPECT_EQ(check.result(), 0);
}

// The hour-long budget leaves maxSets to end each slice. Two timer calls delete 2 x 10 of 100
// sets, hence 20% and sets 21 to 100 left; Cancel does not bring the first 20 back.
TEST_F(Purge, CancelBetweenSlicesLeavesWholeSets) {
  addRange(1, 100, 20);
  ctx->glo.PURGESTART = 1;
  ctx->glo.PURGEEND = 100;
  PurgeSlices slices;
  slices.maxSets = 10;
  slices.budget = std::chrono::hours(1);
  std::vector<std::string> shown;
  desktop.onWindow("PurgeProcess", [&](common::Window& w) {
    EXPECT_EQ(w.title(), "Processing Records");
    EXPECT_EQ(w.timerInterval(), 100);
    shown.push_back(w.control(PurgeProcess::kPercent).text);
    EXPECT_EQ(w.control(PurgeProcess::kCancel).text, "Cancel");
    w.timer();
    w.timer();
    shown.push_back(w.control(PurgeProcess::kPercent).text);
    EXPECT_EQ(w.control(PurgeProcess::kThermometer).value, 20);
    w.accepted(PurgeProcess::kCancel);
  });
  PurgeProcess process(*ctx, slices);
  desktop.runModal(process);
  EXPECT_EQ(shown, (std::vector<std::string>{"0% Completed", "20% Completed"}));
  EXPECT_EQ(process.deleted(), 20);
  EXPECT_EQ(setIds(), ids(21, 100));
  expectWholeSets(20);
  EXPECT_EQ(integrity(), "ok");
}

// The trigger is stored in the log file, so it also acts on the connection in ctx. Set 4 must keep
// all five files, including those whose deletion came before the failing one.
TEST_F(Purge, ASetThatCannotBeDeletedStaysWholeAndThePassGoesOn) {
  addRange(1, 10, 5);
  // Deleting the third file of set 4 fails.
  sql("CREATE TRIGGER fail BEFORE DELETE ON DMROGI WHEN old.SETID = 4 AND old.SHORTNAME = 'F002.TPS'"
      " BEGIN SELECT RAISE(ABORT, 'locked'); END");
  desktop.answer(common::Yes, "Record Delete Error");  // try again: fails again
  desktop.answer(common::No, "Record Delete Error");   // leave it
  PurgeSlices slices;
  // The range 2..9 holds eight sets, so slices of three force the pass to continue in later slices
  // after the trouble with set 4.
  slices.maxSets = 3;
  slices.budget = std::chrono::hours(1);
  purge("2", "9", true, slices);
  ASSERT_EQ(desktop.boxes.size(), 2u);
  EXPECT_NE(desktop.boxes[0].text.find("Set 4 could not be deleted"), std::string::npos);
  EXPECT_EQ(desktop.boxes[0].buttons, unsigned(common::Yes | common::No));
  EXPECT_EQ(setIds(), (std::vector<int32_t>{1, 4, 10}));
  expectWholeSets(5);
  EXPECT_EQ(integrity(), "ok");
}

}  // namespace
