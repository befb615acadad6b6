// Views and frame commands of the backup windows: "Back Up Data" (BackForm),
// "Information" (ReadFileInfo), "Data Backup Check" (BackupProcess) and
// "Data Back Up" (GetNext). Widgets carry the control names as objectName;
// the windows' logic lives in kestor/backup.

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "kestor/backup/BackForm.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/gui/ViewKit.h"
#include "kestor/gui/Views.h"

namespace kestor::gui {

namespace {

using uiqt::QtDesktop;
using namespace viewkit;

// A window whose hidden lines appear (the progress lines, "DISK FULL") grows
// to show them: Qt only keeps a window at its layout's minimum size, which
// does not count the lines of word-wrapped texts.
void growToFit(QWidget* d) {
  const QSize fit = d->size().expandedTo(d->sizeHint());
  if (fit != d->size()) d->resize(fit);
}

// "Back Up Data": drive, disk size, other drive letter, optional path,
// compression, Start and Cancel, in tab order.
QtDesktop::View backFormView(common::Window& w, QtDesktop&) {
  using backup::BackForm;
  QDialog* d = dialog(w, BackForm::kProcedure);
  d->setFont(QFont("Arial"));
  auto* layout = new QVBoxLayout(d);

  auto* drives = new QGroupBox(text(w, BackForm::kDrive), d);
  drives->setObjectName(BackForm::kDrive);
  auto* drivesLayout = new QVBoxLayout(drives);
  drivesLayout->addWidget(radio(drives, w, BackForm::kDriveA, BackForm::kDrive, 1));
  drivesLayout->addWidget(radio(drives, w, BackForm::kDriveB, BackForm::kDrive, 2));
  drivesLayout->addWidget(radio(drives, w, BackForm::kDriveOther, BackForm::kDrive, 3));
  layout->addWidget(drives);

  auto* sizes = new QGroupBox(text(w, BackForm::kDiskSize), d);
  sizes->setObjectName(BackForm::kDiskSize);
  auto* sizesLayout = new QVBoxLayout(sizes);
  sizesLayout->addWidget(radio(sizes, w, BackForm::kDiskSizeHd, BackForm::kDiskSize, 1));
  sizesLayout->addWidget(radio(sizes, w, BackForm::kDiskSizeLs120, BackForm::kDiskSize, 2));
  layout->addWidget(sizes);

  auto* other = new QHBoxLayout;
  auto* letter = new QLineEdit(d);
  letter->setObjectName(BackForm::kOtherDrive);
  letter->setMaxLength(1);
  letter->setFixedWidth(letter->fontMetrics().horizontalAdvance("WW") + 12);
  other->addWidget(letter);
  other->addWidget(label(d, w, BackForm::kNetworkNote, true), 1);
  layout->addLayout(other);

  auto* path = new QGridLayout;
  auto* pick = new QToolButton(d);
  pick->setObjectName(BackForm::kPickPath);
  pick->setIcon(uiqt::drawnIcon("DROP.ICO"));
  pick->setToolTip("Choose a directory(folder)");
  // A click presses the button without giving it the focus, so one click
  // opens one folder browser; the keyboard's Tab still brings the focus.
  pick->setFocusPolicy(Qt::TabFocus);
  path->addWidget(label(d, w, BackForm::kPathLabel), 0, 0);
  auto* entry = new QLineEdit(d);
  entry->setObjectName(BackForm::kPath);
  entry->setMaxLength(60);
  entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance(QString(32, 'W')));
  path->addWidget(entry, 0, 1);
  path->addWidget(pick, 0, 2);
  path->addWidget(label(d, w, BackForm::kPathExample), 1, 1);
  layout->addLayout(path);

  auto* compress = new QCheckBox(text(w, BackForm::kCompress), d);
  compress->setObjectName(BackForm::kCompress);
  layout->addWidget(compress);

  // Start, like the folder button, is pressed by a click without taking the
  // focus: the press starts the backup once; Tab onto it starts it too.
  QPushButton* start = button(d, w, BackForm::kStart);
  start->setFocusPolicy(Qt::TabFocus);
  layout->addLayout(buttonRow({start, button(d, w, BackForm::kCancel)}));

  QWidget::setTabOrder(letter, pick);
  QWidget::setTabOrder(pick, entry);
  QWidget::setTabOrder(entry, compress);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

// "Information": a note while the data directory is read; no buttons.
QtDesktop::View readFileInfoView(common::Window& w, QtDesktop&) {
  QDialog* d = dialog(w, backup::ReadFileInfo::kProcedure);
  auto* layout = new QVBoxLayout(d);
  layout->addWidget(label(d, w, backup::ReadFileInfo::kPrompt));
  auto* field = new QLineEdit(d);
  field->setObjectName(backup::ReadFileInfo::kBlankField);
  field->setReadOnly(true);
  field->setFocusPolicy(Qt::NoFocus);
  field->setMinimumWidth(320);
  layout->addWidget(field);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

// "Data Backup Check": the totals, the disks needed, then the progress.
QtDesktop::View backupProcessView(common::Window& w, QtDesktop&) {
  using backup::BackupProcess;
  QDialog* d = dialog(w, BackupProcess::kProcedure);
  auto* layout = new QVBoxLayout(d);

  auto* group = new QGroupBox(d);
  group->setObjectName(BackupProcess::kGroup);
  // The width goes on the frame, not on the dialog: a dialog with a minimum
  // size of its own does not grow when the progress lines appear.
  group->setMinimumWidth(440);
  auto* grid = new QGridLayout(group);
  grid->addWidget(label(group, w, BackupProcess::kVariesNote, true), 0, 0, 1, 3);
  grid->addWidget(label(group, w, BackupProcess::kTotalLabel), 1, 0);
  grid->addWidget(label(group, w, BackupProcess::kTotal), 1, 1, Qt::AlignRight);
  grid->addWidget(label(group, w, BackupProcess::kDisksLabel), 2, 0);
  grid->addWidget(label(group, w, BackupProcess::kDisks), 2, 1, Qt::AlignRight);
  auto* dummy = label(group, w, BackupProcess::kDummy);
  dummy->setFixedWidth(dummy->fontMetrics().horizontalAdvance("W"));
  grid->addWidget(dummy, 2, 2);
  layout->addWidget(group);

  layout->addWidget(label(d, w, BackupProcess::kPrompt, true));
  QLabel* compressing = label(d, w, BackupProcess::kCompressing);
  compressing->setStyleSheet("font-weight: bold; color: darkred;");
  layout->addWidget(compressing);

  auto* progress = new QGridLayout;
  progress->addWidget(label(d, w, BackupProcess::kFileLabel), 0, 0);
  QLabel* name = label(d, w, BackupProcess::kFile);
  name->setMinimumWidth(name->fontMetrics().horizontalAdvance(QString(24, 'W')));
  progress->addWidget(name, 0, 1);
  progress->addWidget(label(d, w, BackupProcess::kThisDiskLabel), 1, 0);
  progress->addWidget(label(d, w, BackupProcess::kThisDisk), 1, 1, Qt::AlignRight);
  progress->addWidget(label(d, w, BackupProcess::kTotalBytesLabel), 2, 0);
  progress->addWidget(label(d, w, BackupProcess::kTotalBytes), 2, 1, Qt::AlignRight);
  layout->addLayout(progress);

  layout->addLayout(buttonRow({button(d, w, BackupProcess::kOk), button(d, w, BackupProcess::kCancel)}));
  QtDesktop::View v;
  v.widget = d;
  v.sync = [d] { growToFit(d); };
  return v;
}

// "Data Back Up": the request for the next disk.
QtDesktop::View getNextView(common::Window& w, QtDesktop&) {
  using backup::GetNext;
  QDialog* d = dialog(w, GetNext::kProcedure);
  auto* layout = new QVBoxLayout(d);
  QLabel* dummy = label(d, w, GetNext::kDummy);
  dummy->setFixedWidth(dummy->fontMetrics().horizontalAdvance("W"));
  layout->addWidget(dummy);
  QLabel* full = label(d, w, GetNext::kDiskFull);
  full->setStyleSheet("font-weight: bold; color: red;");
  full->setAlignment(Qt::AlignCenter);
  layout->addWidget(full);
  QLabel* insert = label(d, w, GetNext::kInsertDisk);
  insert->setStyleSheet("font-weight: bold;");
  // On the label, not the dialog, so that the dialog grows when "DISK FULL"
  // appears.
  insert->setMinimumWidth(360);
  layout->addWidget(insert);
  layout->addWidget(label(d, w, GetNext::kSweepNote, true));
  layout->addLayout(buttonRow({button(d, w, GetNext::kOk, "Continue with the Backup"),
                               button(d, w, GetNext::kCancel)}));
  QtDesktop::View v;
  v.widget = d;
  v.sync = [d] { growToFit(d); };
  return v;
}

// "Compressing": the clock icon and a text field while the codec works, the
// file and its bytes done, and Cancel.
QtDesktop::View compressingView(common::Window& w, QtDesktop&) {
  using archive::CompressingWindow;
  QDialog* d = dialog(w, CompressingWindow::kProcedure);
  auto* layout = new QHBoxLayout(d);
  auto* clock = new QLabel(d);
  clock->setObjectName(CompressingWindow::kClock);
  clock->setProperty("kestorKeepText", true);  // the control's text names the icon
  clock->setPixmap(uiqt::drawnIcon(w.control(CompressingWindow::kClock).text).pixmap(32, 32));
  layout->addWidget(clock, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  auto* field = new QLabel(text(w, CompressingWindow::kBlankField), d);
  field->setObjectName(CompressingWindow::kBlankField);
  field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 40);
  column->addWidget(field);
  column->addWidget(label(d, w, CompressingWindow::kFile));
  column->addWidget(label(d, w, CompressingWindow::kDone));
  column->addLayout(buttonRow({button(d, w, CompressingWindow::kCancel)}));
  layout->addLayout(column, 1);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

}  // namespace

void registerBackupViews(uiqt::QtDesktop& desktop) {
  desktop.registerView(archive::CompressingWindow::kProcedure, compressingView);
  desktop.registerView(backup::BackForm::kProcedure, backFormView);
  desktop.registerView(backup::ReadFileInfo::kProcedure, readFileInfoView);
  desktop.registerView(backup::BackupProcess::kProcedure, backupProcessView);
  desktop.registerView(backup::GetNext::kProcedure, getNextView);
}

void wireBackup(data::Context& ctx, shell::FrameCommands& commands) {
  commands.backForm = [&ctx] { backup::BackForm::run(ctx); };
  commands.readFileInfo = [&ctx] { backup::ReadFileInfo::run(ctx); };
}

bool backupCompleted(const data::Context& ctx) { return ctx.lastBackupCompleted; }

}  // namespace kestor::gui
