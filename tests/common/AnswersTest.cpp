// The answer table: every box has a row, a run with nobody at the screen
// never retries, never waits and never answers the same question twice, and
// the conditional rows go on only when their condition holds.

#include "common/Answers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/Window.h"

namespace {

using namespace common;

MessageBox boxOf(BoxId id, unsigned buttons, std::string text = "text") {
  MessageBox b;
  b.id = id;
  b.caption = boxRule(id) ? boxRule(id)->caption : "";
  b.text = std::move(text);
  b.buttons = buttons;
  return b;
}

TEST(AnswerTable, EveryBoxHasOneRowThatNeverRetriesOrFailsSilently) {
  const int last = static_cast<int>(BoxId::ReportQuestion);
  EXPECT_EQ(static_cast<int>(boxRules().size()), last);
  for (int i = 1; i <= last; ++i) {
    const BoxRule* r = boxRule(static_cast<BoxId>(i));
    ASSERT_NE(r, nullptr) << "BoxId " << i << " has no row";
    SCOPED_TRACE(r->caption);
    EXPECT_NE(r->answer, Retry);
    EXPECT_NE(r->stop, Retry);
    EXPECT_NE(r->escapeButton, Retry);
    if (r->unattended != Unattended::Answer) {
      // A run that stops here says why and ends with a failure code.
      EXPECT_TRUE(r->exitCode == exitcode::Failed || r->exitCode == exitcode::Cancelled);
      EXPECT_STRNE(r->reason, "");
      // A conditional row answers otherwise when its condition fails.
      if (r->unattended != Unattended::Fail) EXPECT_NE(r->stop, r->answer);
    }
  }
  EXPECT_EQ(boxRule(BoxId::None), nullptr);
}

TEST(AnswerTable, EscapeFollowsEachBoxsWords) {
  struct Case {
    BoxId id;
    OnEscape kind;
    int button;
  } cases[] = {
      {BoxId::BringSetNumbersIntoSync, OnEscape::AskAgain, 0},  // any other answer asks again
      {BoxId::ReportQuestion, OnEscape::Nothing, 0},             // closing starts nothing
      {BoxId::IncorrectSet, OnEscape::Button, Abort},            // back to the window, not on with it
      {BoxId::DiskOutOfSequence, OnEscape::Button, Cancel},      // not on with a disk out of order
      {BoxId::CancelRestore, OnEscape::Button, No},              // a restore half done is not cancelled
      {BoxId::OlderSet, OnEscape::Button, Cancel},               // not over newer data
      {BoxId::CfgMissing, OnEscape::Button, No},
      {BoxId::RestoreWarning, OnEscape::Button, 1},              // "&Quit"
  };
  for (const Case& c : cases) {
    const Escape e = escapeOf(boxOf(c.id, OK));
    EXPECT_EQ(e.kind, c.kind) << boxRule(c.id)->caption;
    EXPECT_EQ(e.button, c.button) << boxRule(c.id)->caption;
  }
  // A box of no row: its only button, Cancel, No, else it stays.
  MessageBox plain;
  EXPECT_EQ(escapeOf(plain).button, OK);
  plain.buttons = Retry | Cancel;
  EXPECT_EQ(escapeOf(plain).button, Cancel);
  plain.buttons = Yes | No;
  EXPECT_EQ(escapeOf(plain).button, No);
  plain.buttons = Yes | Abort;
  EXPECT_EQ(escapeOf(plain).kind, OnEscape::AskAgain);
}

TEST(UnattendedAnswers, StopWhereAPersonIsNeededAndSayWhyOnce) {
  struct Case {
    BoxId id;
    unsigned buttons;
    int answer;
    int exit;
  } cases[] = {
      {BoxId::DriveNotReady, Retry | Cancel, Cancel, exitcode::Cancelled},
      {BoxId::DriveNotMapped, OK, OK, exitcode::Failed},
      {BoxId::DiskFull, OK | Cancel, Cancel, exitcode::Cancelled},
      {BoxId::DiskFullOrNoDisk, OK | Cancel, Cancel, exitcode::Cancelled},
      {BoxId::CfgMissing, Yes | No, No, exitcode::Failed},
      {BoxId::DiskOutOfSequence, OK | Cancel, Cancel, exitcode::Failed},
      {BoxId::OlderSet, OK | Cancel, Cancel, exitcode::Cancelled},
      {BoxId::IncorrectSet, OK | Abort, Abort, exitcode::Failed},
      {BoxId::InsertDisk, OK | Cancel, Cancel, exitcode::Cancelled},
      {BoxId::DirectoryNotFound, Yes | No, Yes, 0},
      {BoxId::RecordDeleteError, Yes | No, No, 0},
      {BoxId::BringSetNumbersIntoSync, Yes | No | Abort | Help, No, 0},
      {BoxId::SecondCopy, OK, OK, 0},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    UnattendedAnswers answers(err, "KESTOR");
    const MessageBox box = boxOf(c.id, c.buttons);
    EXPECT_EQ(answers.answer(box), c.answer) << box.caption;
    EXPECT_EQ(answers.stopExit(), c.exit) << box.caption;
    const std::string said = err.str();
    if (c.exit == 0) {
      EXPECT_EQ(said, "") << box.caption;
    } else {
      EXPECT_EQ(said.rfind("KESTOR: ", 0), 0u) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
  }
}

TEST(UnattendedAnswers, ConditionalRowsGoOnOnlyWhenTheirConditionHolds) {
  std::ostringstream err;
  UnattendedAnswers answers(err, "kestor-cli");
  MessageBox set = boxOf(BoxId::IncorrectSet, OK | Abort);
  set.goOnIsSafe = true;  // the volume belongs to the set of volume 1
  EXPECT_EQ(answers.answer(set), OK);
  EXPECT_EQ(answers.stopExit(), 0);

  const MessageBox older = boxOf(BoxId::OlderSet, OK | Cancel);
  EXPECT_EQ(answers.answer(older), Cancel);
  EXPECT_EQ(answers.stopExit(), exitcode::Cancelled);
  EXPECT_NE(answers.stopReason().find("--older"), std::string::npos);

  std::ostringstream err2;
  UnattendedAnswers allowed(err2, "kestor-cli", UnattendedPolicy{.restoreOlder = true});
  EXPECT_EQ(allowed.answer(older), OK);
  EXPECT_EQ(allowed.answer(boxOf(BoxId::BringSetNumbersIntoSync, Yes | No | Abort | Help)), No);
  EXPECT_EQ(allowed.stopExit(), 0);
}

// A question answered once and asked again straight away (one more try of
// the same answer) is answered; asked a third time with nothing read or
// written in between, it stops the run. Data moved in between makes it a
// new question.
TEST(UnattendedAnswers, TheSameQuestionAgainAndAgainStopsTheRun) {
  std::ostringstream err;
  UnattendedAnswers answers(err, "KESTOR");
  MessageBox box;  // a box of no row
  box.caption = "Again?";
  box.buttons = Yes | No;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(answers.answer(box), Yes);
    answers.dataMoved();
  }
  EXPECT_EQ(answers.stopExit(), 0);
  EXPECT_EQ(answers.answer(box), Yes);
  EXPECT_EQ(answers.answer(box), Yes);
  EXPECT_EQ(answers.stopExit(), 0);
  EXPECT_EQ(answers.answer(box), No);
  EXPECT_EQ(answers.stopExit(), exitcode::Failed);
  EXPECT_NE(err.str().find("the same question came back again and again"), std::string::npos) << err.str();

  std::ostringstream err2;
  UnattendedAnswers retry(err2, "KESTOR");
  box.buttons = Retry | Cancel;
  EXPECT_EQ(retry.answer(box), Cancel);  // a retry is never answered
  EXPECT_EQ(retry.stopExit(), exitcode::Failed);
}

TEST(UnattendedAnswers, WaitingWindowsArePressedOnceOrGivenUp) {
  std::ostringstream err;
  UnattendedAnswers answers(err, "KESTOR");
  Window next("GetNext", "Data Back Up");
  next.control("STRING1").text = "Please insert disk 2";
  next.control(kOkButton).text = "&OK";
  EXPECT_TRUE(answers.hasRule(next));
  EXPECT_EQ(answers.press(next, 0), std::nullopt);
  EXPECT_EQ(answers.stopExit(), exitcode::Cancelled);
  EXPECT_NE(err.str().find("Please insert disk 2"), std::string::npos) << err.str();

  UnattendedAnswers restore(err, "kestor-cli");
  Window next2("GetNext2", "Restoring Data");
  next2.control(kOkButton).text = "C&ontinue";
  EXPECT_EQ(restore.press(next2, 0), std::optional<std::string>(kOkButton));
  EXPECT_EQ(restore.stopExit(), 0);
  EXPECT_EQ(restore.press(next2, 1), std::nullopt);
  EXPECT_EQ(restore.stopExit(), exitcode::Cancelled);

  Window other("BackForm", "Back Up Data");
  EXPECT_FALSE(restore.hasRule(other));
}

TEST(NameList, CutAfterTenNames) {
  std::vector<std::string> names;
  for (int i = 1; i <= 13; ++i) names.push_back("F" + std::to_string(i));
  EXPECT_EQ(nameList(names), "F1, F2, F3, F4, F5, F6, F7, F8, F9, F10 \xE2\x80\xA6 and 3 more");
  names.resize(2);
  EXPECT_EQ(nameList(names), "F1, F2");
}

}  // namespace
