/*
 * Builds the program's main frame: a menu bar, a fixed tool bar and a plain dark area in the
 * middle. mainView passes each menu item and button its control name through menuItem and
 * toolButton, which store it as objectName; no signal is connected here. The captions are literals
 * and the view sets no sync, so nothing here refreshes the frame from the window once it is built.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "kestor/gui/ViewKit.h"
#include "kestor/gui/Views.h"

namespace kestor::gui {

namespace {

// The menu owns the action that addAction makes, so callers may drop the returned pointer.
QAction* menuItem(QMenu* menu, const char* name, const char* text) {
  QAction* a = menu->addAction(QString::fromUtf8(text));
  a->setObjectName(name);
  return a;
}

QToolButton* toolButton(QToolBar* bar, const char* name, const char* text, const char* tip,
                        const char* icon) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setText(text);
  // An empty tip leaves the button without a tooltip of its own; tip must not be null, as its
  // first character is read here.
  if (*tip) b->setToolTip(tip);
  b->setIcon(uiqt::drawnIcon(icon));
  b->setIconSize(QSize(32, 32));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setProperty("kestorNoHighlight", true);
  b->setMinimumWidth(72);
  bar->addWidget(b);
  return b;
}

}  // namespace

uiqt::QtDesktop::View mainView(common::Window& window, uiqt::QtDesktop&) {
  using shell::Main;
  using viewkit::part;
  auto* frame = new QMainWindow;
  frame->setObjectName(Main::kProcedure);
  frame->setWindowIcon(uiqt::drawnIcon("BACKUP2.ICO"));
  frame->resize(720, 420);

  QMenu* file = frame->menuBar()->addMenu("&File");
  part(file, "FILE");
  menuItem(file, Main::kBackupItem, "&Backup Data");
  menuItem(file, Main::kRestoreItem, "&Restore Data");
  menuItem(file, Main::kFormatItem, "&Format a Floppy Disk");
  // A separator is a QAction too, so it can carry a control name like the items around it.
  QAction* sep = file->addSeparator();
  sep->setObjectName(Main::kFormatSeparator);
  menuItem(file, Main::kExitItem, "&Exit");
  QMenu* log = frame->menuBar()->addMenu("&Backup Log");
  part(log, "BACKUPLOG");
  menuItem(log, Main::kBrowseLogItem, "&Browse Log File");
  menuItem(log, Main::kPurgeLogItem, "&Purge Log File");
  QMenu* setup = frame->menuBar()->addMenu("&Setup");
  part(setup, "SETUP");
  menuItem(setup, Main::kNightlyItem, "&Nightly Backup\u2026");
  QMenu* about = frame->menuBar()->addMenu("&About");
  part(about, "ABOUT");
  menuItem(about, Main::kAboutItem, "&About");

  auto* bar = new QToolBar(frame);
  part(bar, "TOOLBAR");
  bar->setMovable(false);
  QFont arial("Arial");
  bar->setFont(arial);
  frame->addToolBar(Qt::TopToolBarArea, bar);
  toolButton(bar, Main::kBackupButton, "BACKUP", "Start a backup", "BACKUP2.ICO");
  toolButton(bar, Main::kRestoreButton, "RESTORE", "Restore data", "BACKUP3.ICO");
  toolButton(bar, Main::kLogButton, "LOG FILE", "Browse Log File", "PAGE.ICO");
  toolButton(bar, Main::kExitButton, "EXIT", "", "PROGM039.ICO");

  auto* area = new QLabel(frame);
  part(area, "CLIENT");
  area->setBackgroundRole(QPalette::Dark);
  // The palette role alone paints nothing: without the fill the label would show its parent's
  // background.
  area->setAutoFillBackground(true);
  frame->setCentralWidget(area);

  uiqt::QtDesktop::View v;
  v.widget = frame;
  return v;
}

}  // namespace kestor::gui
