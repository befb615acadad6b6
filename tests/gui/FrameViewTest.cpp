// The frame on the offscreen platform: menu, toolbar, the restore warning box,
// the disabled restore, window positions and the focus highlight. Widgets are
// found by objectName.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "common/IniFile.h"
#include "ui/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/gui/Views.h"
#include "kestor/shell/Main.h"
#include "kestor/shell/Program.h"
#include "tests/gui/GuiApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace fs = std::filesystem;

namespace {

using kestor::shell::Main;

// Called before any widget or desktop is made, since Qt needs its application object first.
// Repeated calls are harmless because the object is made only when none exists.
void app() { guitest::ensureApp(); }

// Gives each test its own directory, tables, desktop and data context. The steps in SetUp build on
// one another: the files come first, then the desktop with its views registered, then the context,
// which takes both.
class FrameView : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    dir = temp.path();
    files = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(files->setCurrentDir(dir).isOk());
    testsupport::makeTables(*files, 4, "1");
    // One path serves the desktop, the context and the check at the end of the test, which reads
    // the saved window positions back from it.
    positions = dir + "/KESTOR.INI";
    desktop = std::make_unique<uiqt::QtDesktop>(positions);
    kestor::gui::registerViews(*desktop);
    ctx = std::make_unique<kestor::data::Context>(*desktop, *files, positions, "TEST-ID");
    kestor::shell::programDefaults(ctx->glo);
  }
  // The context was built on the desktop, so it goes first, while the desktop still exists.
  void TearDown() override {
    ctx.reset();
    desktop.reset();
  }

  // Declared first and so destroyed last: members are destroyed in reverse order, which leaves the
  // directory in place until the others are gone.
  testsupport::TempDir temp{"kestor-gui"};
  std::string dir, positions;
  std::unique_ptr<platform::FileSystem> files;
  std::unique_ptr<uiqt::QtDesktop> desktop;
  std::unique_ptr<kestor::data::Context> ctx;
};

TEST_F(FrameView, MenuToolbarWarningAndDisabledRestore) {
  int restForms = 0;
  kestor::shell::FrameCommands commands;
  // Stands in for the restore window: it counts the calls and sets the flag that must leave
  // restore disabled afterwards.
  commands.restForm = [&] {
    ++restForms;
    ctx->glo.RESTOREOFF = 1;  // as an aborted restore leaves it
  };
  kestor::shell::Main frame(*ctx, {}, commands);
  ASSERT_TRUE(frame.start());
  bool checked = false;
  // Queued before runModal() because that call blocks until the frame closes; the checks run from
  // its event loop. A failed ASSERT inside leaves only this lambda, so `checked` tells the outer
  // test whether the end was reached.
  QTimer::singleShot(0, [&] {
    QWidget* view = desktop->viewOf("Main");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Software Back Up and Restore Utility");
    struct Item {
      const char* name;
      const char* text;
      bool enabled;
    } items[] = {
        {Main::kBackupItem, "&Backup Data", false}, {Main::kRestoreItem, "&Restore Data", true},
        {Main::kFormatItem, "&Format a Floppy Disk", false}, {Main::kExitItem, "&Exit", true},
        {Main::kBrowseLogItem, "&Browse Log File", false},
        {Main::kPurgeLogItem, "&Purge Log File", false}, {Main::kNightlyItem, "&Nightly Backup\u2026", false},
        {Main::kAboutItem, "&About", false},
    };
    for (const auto& item : items) {
      auto* a = view->findChild<QAction*>(item.name);
      ASSERT_NE(a, nullptr) << item.name;
      EXPECT_EQ(a->text().toStdString(), item.text);
      EXPECT_EQ(a->isEnabled(), item.enabled) << item.name;
    }
    struct Tool {
      const char* name;
      const char* text;
      const char* tip;
    } tools[] = {{Main::kBackupButton, "BACKUP", "Start a backup"},
                 {Main::kRestoreButton, "RESTORE", "Restore data"},
                 {Main::kLogButton, "LOG FILE", "Browse Log File"},
                 {Main::kExitButton, "EXIT", ""}};
    for (const auto& t : tools) {
      auto* b = view->findChild<QToolButton*>(t.name);
      ASSERT_NE(b, nullptr) << t.name;
      EXPECT_EQ(b->text().toStdString(), t.text);
      EXPECT_EQ(b->toolTip().toStdString(), t.tip);
      EXPECT_FALSE(b->icon().isNull());
    }
    auto* restore = view->findChild<QToolButton*>(Main::kRestoreButton);
    // The answer has to be queued before the click, because the warning box is asked and answered
    // within click(). Answers count the buttons from 1, so 1 quits and restForm is not called.
    desktop->answerNext(1);  // &Quit
    restore->click();
    EXPECT_EQ(restForms, 0);
    ASSERT_EQ(desktop->shownBoxes.size(), 1u);
    EXPECT_EQ(desktop->shownBoxes[0].caption, "USER WARNING MESSAGE");
    // Answer 2 lets the restore go ahead: restForms goes from 0 to 1, and the flag set by restForm
    // disables both the button and the menu item by the time click() returns.
    desktop->answerNext(2);  // &Continue
    restore->click();
    EXPECT_EQ(restForms, 1);
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(view->findChild<QAction*>(Main::kRestoreItem)->isEnabled());
    // Triggering the disabled item must not reach restForm, so the count stays at 1.
    view->findChild<QAction*>(Main::kRestoreItem)->trigger();
    EXPECT_EQ(restForms, 1);
    // Set before the exit click, which is what ends runModal().
    checked = true;
    view->findChild<QToolButton*>(Main::kExitButton)->click();
  });
  desktop->runModal(frame);
  frame.finish();
  EXPECT_TRUE(checked);
  EXPECT_TRUE(frame.isClosed());
  common::IniFile ini(positions);
  EXPECT_FALSE(ini.get("Main", "Width").empty());
  EXPECT_EQ(ini.get("Main", "Maximize"), "0");
}

TEST(MessageBoxView, CustomButtonsDefaultAndResult) {
  app();
  common::MessageBox box;
  box.caption = "USER WARNING MESSAGE";
  box.text = "one|two";
  box.icon = common::Icon::Exclamation;
  box.custom = "&Quit|&Continue";
  box.defaultButton = 1;
  testsupport::TempDir dir("kestor-frameview");
  uiqt::QtDesktop desktop(dir.host("positions.ini"));
  // Answer the box once it is up (polled: showing it may take a few events).
  QTimer poll;
  // message() blocks, so the box is inspected and answered from a timer. Ticks before the box is
  // up return early, and the timer stops at the first one that finds it.
  QObject::connect(&poll, &QTimer::timeout, [&poll] {
    auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!mb) return;
    poll.stop();
    EXPECT_EQ(mb->windowTitle(), "USER WARNING MESSAGE");
    // A bar in the text stands for a line break.
    EXPECT_EQ(mb->text(), "one\ntwo");
    EXPECT_EQ(mb->buttons().size(), 2);
    EXPECT_EQ(mb->defaultButton()->text(), "&Quit");
    // The second custom button is clicked although the first is the default, so the result 2 can
    // only come from the click.
    mb->findChild<QPushButton*>("button2")->click();
  });
  poll.start(10);
  EXPECT_EQ(desktop.message(box), 2);

  common::MessageBox yesNo;
  yesNo.buttons = common::Yes | common::No;
  yesNo.defaultButton = common::No;
  std::unique_ptr<QMessageBox> mb(uiqt::QtDesktop::buildBox(yesNo));
  // A button carries its answer value in this property, which identifies the default without
  // relying on its caption.
  EXPECT_EQ(mb->defaultButton()->property("kestorValue").toInt(), int(common::No));
  // With no button clicked, the result falls back to the default, here No.
  EXPECT_EQ(uiqt::QtDesktop::resultOf(yesNo, nullptr), int(common::No));
}

TEST(FocusHighlight, BoxBoldYellowForEntriesBoxOnlyForListsAndFormerLookBack) {
  app();
  QWidget w;
  auto* layout = new QVBoxLayout(&w);
  auto* edit = new QLineEdit(&w);
  // A style of its own, so that the later check can tell restoring the former look from merely
  // clearing it.
  edit->setStyleSheet("QLineEdit { color: blue; }");
  auto* list = new QListWidget(&w);
  layout->addWidget(edit);
  layout->addWidget(list);
  w.show();
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  // Activation may need several rounds of events, and focus changes take effect only in the active
  // window. The limit of 100 rounds makes a failure end at the ASSERT instead of hanging.
  for (int i = 0; i < 100 && QApplication::activeWindow() != &w; ++i) QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &w);
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(edit->property("kestorHighlighted").toBool());
  EXPECT_NE(edit->styleSheet().indexOf("yellow"), -1);
  // Moving the focus takes the highlight off the entry, whose style sheet must come back exactly,
  // and puts it on the list.
  list->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(edit->styleSheet(), "QLineEdit { color: blue; }");
  EXPECT_TRUE(list->property("kestorHighlighted").toBool());
  EXPECT_EQ(list->styleSheet().indexOf("yellow"), -1);
  EXPECT_NE(list->styleSheet().indexOf("border"), -1);
}

}  // namespace

namespace {

// A window that counts close requests and closes on the second.
class Stubborn : public common::Window {
 public:
  // The control's name becomes the object name of its button, by which the test finds it.
  Stubborn() : common::Window("Stubborn", "Stubborn") { control("OKBUTTON").text = "OK"; }
  // The first request is only counted, which leaves the window open; the second closes it.
  void closeRequested() override {
    if (++requests == 2) close();
  }
  int requests = 0;
};

TEST(WindowBinding, EscAsksTheWindowToCloseAndTheWindowDecides) {
  app();
  testsupport::TempDir dir("kestor-frameview");
  uiqt::QtDesktop desktop(dir.host("positions.ini"));
  auto window = std::make_shared<Stubborn>();
  desktop.openModeless(window);
  QApplication::processEvents();
  QWidget* view = desktop.viewOf("Stubborn");
  ASSERT_NE(view, nullptr);
  // The key goes to the button, as it would with the focus there, and must still arrive at the
  // window as a close request.
  auto esc = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view->findChild<QPushButton*>("OKBUTTON"), &press);
  };
  esc();
  EXPECT_EQ(window->requests, 1);
  EXPECT_TRUE(view->isVisible());  // the window stayed, so its view does
  esc();
  EXPECT_EQ(window->requests, 2);
  EXPECT_TRUE(window->isClosed());
  // Once the window has closed, the desktop no longer has a view for it, so `view` is not used
  // after the second Esc.
  EXPECT_EQ(desktop.viewOf("Stubborn"), nullptr);
}

}  // namespace
