// Window rules every view shares, on the offscreen platform: which focus
// moves are a control's "selected" event, and where a window is placed from
// the window-position file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "common/Window.h"
#include "common/MessageBox.h"
#include "ui/qt/Placement.h"
#include "ui/qt/QtDesktop.h"
#include "ui/qt/WindowBinder.h"
#include "tests/gui/GuiApp.h"

namespace {

class Recorder : public common::Window {
 public:
  Recorder() : common::Window("Recorder", "Recorder") {}
  void selected(const std::string& name) override { selections.push_back(name); }
  std::vector<std::string> selections;
};

// "Selected" is the focus moving between controls of one window; the focus
// given back to the window (after a browser, a box, another window) or set
// by the program selects nothing.
TEST(WindowRules, OnlyFocusMovedWithinTheWindowSelects) {
  guitest::ensureApp();
  Recorder window;
  QWidget top;
  auto* layout = new QVBoxLayout(&top);
  auto* entry = new QLineEdit(&top);
  entry->setObjectName("ENTRY");
  auto* button = new QPushButton("&Go", &top);
  button->setObjectName("GO");
  layout->addWidget(entry);
  layout->addWidget(button);
  uiqt::WindowBinder binder(window, &top, {}, {});

  const struct {
    Qt::FocusReason reason;
    bool selects;
  } cases[] = {
      {Qt::TabFocusReason, true},          {Qt::BacktabFocusReason, true},
      {Qt::MouseFocusReason, true},        {Qt::ShortcutFocusReason, true},
      {Qt::ActiveWindowFocusReason, false}, {Qt::PopupFocusReason, false},
      {Qt::OtherFocusReason, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reason));
    window.selections.clear();
    QFocusEvent in(QEvent::FocusIn, c.reason);
    QApplication::sendEvent(button, &in);
    EXPECT_EQ(window.selections, c.selects ? std::vector<std::string>{"GO"} : std::vector<std::string>{});
  }
}

// The saved placement is the frame's and comes back as it was saved; one
// off every screen keeps the size but not the position.
TEST(WindowRules, PlacementComesBackAsSavedAndOffScreenIsIgnored) {
  guitest::ensureApp();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QSize frame;  // what a frame adds to a window's inside here
  {
    QWidget w;
    uiqt::placeWindow(&w, common::WindowPlacement{screen.x() + 40, screen.y() + 30, 300, 200, false, false});
    w.show();
    for (int i = 0; i < 50 && uiqt::placementOf(&w).width != 300; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const common::WindowPlacement p = uiqt::placementOf(&w);
    EXPECT_EQ(p.x, screen.x() + 40);
    EXPECT_EQ(p.y, screen.y() + 30);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 200);
    frame = QSize(300, 200) - w.size();
  }
  for (QPoint off : {QPoint(screen.right() + 500, 10), QPoint(-5000, -5000), QPoint(10, screen.bottom() + 50)}) {
    QWidget w;
    w.move(screen.x() + 7, screen.y() + 9);
    uiqt::placeWindow(&w, common::WindowPlacement{off.x(), off.y(), 320, 210, false, false});
    EXPECT_EQ(w.pos(), QPoint(screen.x() + 7, screen.y() + 9)) << off.x() << "," << off.y();
    EXPECT_EQ(w.size() + frame, QSize(320, 210));
  }
}

// A box with a long caption and a short text, and a small window, come out
// wide enough for a title bar to show their titles whole (QMessageBox sizes
// itself from its text alone).
TEST(WindowRules, BoxesAndWindowsAreWideEnoughForTheirTitles) {
  guitest::ensureApp();
  QFont bold = QApplication::font();
  bold.setBold(true);
  const auto titleNeeds = [&](const QString& t) { return QFontMetrics(bold).horizontalAdvance(t) + 100; };

  common::MessageBox box;
  box.caption = "An error has occurred copying a file!";
  box.text = "Error: 5";
  box.buttons = common::Abort;
  std::unique_ptr<QMessageBox> mb(uiqt::QtDesktop::buildBox(box));
  mb->show();
  QApplication::processEvents();
  EXPECT_GE(mb->width(), titleNeeds(mb->windowTitle()));

  QDialog small;
  small.setWindowTitle("Purge Backup Log");
  auto* layout = new QVBoxLayout(&small);
  layout->addWidget(new QPushButton("&Cancel", &small));
  uiqt::fitTitle(&small, small.windowTitle());
  small.show();
  QApplication::processEvents();
  EXPECT_GE(small.width(), titleNeeds(small.windowTitle()));
}

}  // namespace
