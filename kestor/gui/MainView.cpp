#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "kestor/gui/Views.h"

namespace kestor::gui {

namespace {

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
  if (*tip) b->setToolTip(tip);
  b->setIcon(commonqt::drawnIcon(icon));
  b->setIconSize(QSize(32, 32));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setProperty("kestorNoHighlight", true);
  b->setMinimumWidth(72);
  bar->addWidget(b);
  return b;
}

}  // namespace

commonqt::QtDesktop::View mainView(common::Window& window, commonqt::QtDesktop&) {
  auto* frame = new QMainWindow;
  frame->setObjectName("Main");
  frame->setWindowIcon(commonqt::drawnIcon("BACKUP2.ICO"));
  frame->resize(720, 420);

  QMenu* file = frame->menuBar()->addMenu("&File");
  file->setObjectName("FILE");
  menuItem(file, "FILEBACKUPDATA", "&Backup Data");
  menuItem(file, "FILERESTOREDATA", "&Restore Data");
  menuItem(file, "FILEFORMATFLOPPYDISK", "&Format a Floppy Disk");
  QAction* sep = file->addSeparator();
  sep->setObjectName("FILEFORMATSEPARATOR");
  menuItem(file, "EXIT", "&Exit");
  QMenu* log = frame->menuBar()->addMenu("&Backup Log");
  log->setObjectName("BACKUPLOG");
  menuItem(log, "BACKUPLOGBROWSELOGFILE", "&Browse Log File");
  menuItem(log, "BACKUPLOGPURGELOGFILE", "&Purge Log File");
  QMenu* about = frame->menuBar()->addMenu("&About");
  about->setObjectName("ABOUT");
  menuItem(about, "ITEM5", "&About");

  auto* bar = new QToolBar(frame);
  bar->setObjectName("TOOLBAR");
  bar->setMovable(false);
  QFont arial("Arial");
  bar->setFont(arial);
  frame->addToolBar(Qt::TopToolBarArea, bar);
  toolButton(bar, "BUTTON1", "BACKUP", "Start a backup", "BACKUP2.ICO");
  toolButton(bar, "BUTTON2", "RESTORE", "Restore data", "BACKUP3.ICO");
  toolButton(bar, "LOGBUTTON", "LOG FILE", "Browse Log File", "PAGE.ICO");
  toolButton(bar, "EXITBUTTON", "EXIT", "", "PROGM039.ICO");

  auto* area = new QLabel(frame);
  area->setObjectName("CLIENT");
  area->setBackgroundRole(QPalette::Dark);
  area->setAutoFillBackground(true);
  frame->setCentralWidget(area);

  commonqt::QtDesktop::View v;
  v.widget = frame;
  return v;
}

}  // namespace kestor::gui
