// Real Qt boxes, row by row of the answer table: Esc and the close request do
// what the row says (press its button, start nothing, or leave the box up).

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QTimer>

#include "common/Answers.h"
#include "tests/gui/GuiApp.h"
#include "tests/support/TempDir.h"

namespace {

using namespace common;

// A box of `row`: its caption, and buttons enough for every value the row names.
MessageBox boxOfRow(const BoxRule& row) {
  MessageBox b;
  b.id = row.id;
  b.caption = *row.caption ? row.caption : "Box";
  b.text = "text";
  if (row.id == BoxId::RestoreWarning) {
    b.custom = "&Quit|&Continue";
  } else if (row.id == BoxId::ReportQuestion) {
    b.custom = "&Paid|&Sold|&UnSold";
    b.defaultButton = 2;
  } else {
    for (int v : {row.defaultButton, row.escapeButton, row.answer, row.stop})
      if (v > 0) b.buttons |= static_cast<unsigned>(v);
  }
  return b;
}

enum class How { Esc, CloseRequest };

// Shows `box` on the real desktop, escapes it `how`, and returns what it gave.
// A box that must stay up is checked to be up and then answered by its default.
int escapeBox(uiqt::QtDesktop& desktop, const MessageBox& box, How how, bool* stayed) {
  *stayed = false;
  int step = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!mb || !mb->isVisible()) return;
    if (step == 0) {
      step = 1;
      if (how == How::Esc) {
        // Esc as the focused button passes it on to its box.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(mb->focusWidget() ? mb->focusWidget() : mb, &esc);
      } else {
        mb->close();
      }
      return;
    }
    // Still up a while after being escaped: press its default.
    if (++step < 5) return;
    *stayed = true;
    poll.stop();
    mb->defaultButton()->click();
  });
  poll.start(10);
  return desktop.message(box);
}

// The highlighted button answers Return and Enter as it answers Space; Return
// in an entry presses no button.
TEST(ButtonKeys, ReturnPressesTheHighlightedButtonOnly) {
  guitest::ensureApp();
  QDialog dialog;
  auto* entry = new QLineEdit(&dialog);
  auto* ok = new QPushButton("&OK", &dialog);
  ok->setAutoDefault(false);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(entry);
  layout->addWidget(ok);
  int pressed = 0;
  QObject::connect(ok, &QPushButton::clicked, [&pressed] { ++pressed; });
  auto keyClick = [](QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  };
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ok->setFocus();
  QApplication::processEvents();
  keyClick(ok, Qt::Key_Return);
  keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(pressed, 2);
  keyClick(ok, Qt::Key_Return, Qt::ShiftModifier);
  entry->setFocus();
  QApplication::processEvents();
  keyClick(entry, Qt::Key_Return);
  EXPECT_EQ(pressed, 2);
  EXPECT_TRUE(dialog.isVisible());
}

TEST(BoxEscape, EveryRowOfTheTableOnARealBox) {
  guitest::ensureApp();
  testsupport::TempDir temp("kestor-boxes");
  uiqt::QtDesktop desktop(temp.path() + "/positions.ini");
  for (const BoxRule& row : boxRules()) {
    const MessageBox box = boxOfRow(row);
    for (How how : {How::Esc, How::CloseRequest}) {
      SCOPED_TRACE(std::string(row.caption) + (how == How::Esc ? " (Esc)" : " (close)"));
      bool stayed = false;
      const int got = escapeBox(desktop, box, how, &stayed);
      switch (row.escape) {
        case OnEscape::Button:
          EXPECT_FALSE(stayed);
          EXPECT_EQ(got, row.escapeButton);
          break;
        case OnEscape::Nothing:
          EXPECT_FALSE(stayed);
          EXPECT_EQ(got, 0);
          break;
        case OnEscape::AskAgain:
          EXPECT_TRUE(stayed);
          EXPECT_EQ(got, defaultOf(box));
          break;
      }
    }
  }
}

}  // namespace
