// Views and frame commands of the restore windows: RestForm (its two tabs),
// the RestProc progress window, the PickRestoreFiles list with its tag icon
// column, GetNext2, SyncHelp and DiskInfo. The views only draw the windows'
// state and hand the widgets' events to them.
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/qt/WindowBinder.h"
#include "kestor/gui/ViewKit.h"
#include "kestor/gui/Views.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestForm.h"
#include "kestor/restore/RestProc.h"

namespace kestor::gui {

namespace {

using uiqt::QtDesktop;
using namespace viewkit;

// ---------------------------------------------------------------- RestForm

QtDesktop::View restFormView(common::Window& w, QtDesktop&) {
  using restore::RestForm;
  // The helpers label, radio, entry and button are handed the control name; the path picker and
  // the check box are made by hand below and must set it as objectName themselves.
  QDialog* d = dialog(w, RestForm::kProcedure);
  auto* tabs = new QTabWidget(d);
  part(tabs, "SHEET");

  // "Restore FROM"
  auto* from = new QWidget;
  part(from, "FROMPAGE");
  auto* fromLayout = new QVBoxLayout(from);
  QGroupBox* drive = optionBox(from, w, RestForm::kDrive);
  auto* driveLayout = new QGridLayout(drive);
  // The last number tells the radios of the kDrive group apart, 1 to 3. The entry for the other
  // drive sits in row 2 beside the third radio, and the note under it spans both columns.
  driveLayout->addWidget(radio(drive, w, RestForm::kDriveA, RestForm::kDrive, 1), 0, 0);
  driveLayout->addWidget(radio(drive, w, RestForm::kDriveB, RestForm::kDrive, 2), 1, 0);
  driveLayout->addWidget(radio(drive, w, RestForm::kDriveOther, RestForm::kDrive, 3), 2, 0);
  QLineEdit* other = entry(drive, RestForm::kOtherDrive, 1);
  other->setMaximumWidth(32);
  driveLayout->addWidget(other, 2, 1);
  driveLayout->addWidget(label(drive, w, RestForm::kNetworkNote, true), 3, 0, 1, 2);
  fromLayout->addWidget(drive);
  fromLayout->addWidget(label(from, w, RestForm::kSourcePathLabel));
  auto* pathRow = new QHBoxLayout;
  auto* pick = new QToolButton(from);
  pick->setObjectName(RestForm::kPickSourcePath);
  pick->setIcon(uiqt::drawnIcon("DROP.ICO"));
  pick->setToolTip(RestForm::tooltip(RestForm::kPickSourcePath));
  pathRow->addWidget(pick);
  pathRow->addWidget(entry(from, RestForm::kSourcePath, 60));
  fromLayout->addLayout(pathRow);
  fromLayout->addWidget(label(from, w, RestForm::kSourcePathExample));
  auto* selective = new QCheckBox(text(w, RestForm::kSelective), from);
  selective->setObjectName(RestForm::kSelective);
  fromLayout->addWidget(selective);
  fromLayout->addWidget(label(from, w, RestForm::kDiskNote, true));
  auto* setRow = new QHBoxLayout;
  setRow->addWidget(label(from, w, RestForm::kLastSetLabel));
  QLabel* sysid = label(from, w, RestForm::kLastSet);
  sysid->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sysid->setMinimumWidth(48);
  setRow->addWidget(sysid);
  setRow->addStretch();
  fromLayout->addLayout(setRow);
  fromLayout->addStretch();
  // The page was created without a parent; addTab hands it to the tab widget, which owns it from
  // then on. Being added first gives it index 0, which sync below counts on.
  tabs->addTab(from, text(w, RestForm::kFromTab));

  // "Restore TO"
  auto* to = new QWidget;
  part(to, "TOPAGE");
  auto* toLayout = new QVBoxLayout(to);
  QGroupBox* where = optionBox(to, w, RestForm::kDestination);
  auto* whereLayout = new QVBoxLayout(where);
  whereLayout->addWidget(radio(where, w, RestForm::kOriginalLocationRadio, RestForm::kDestination, 1));
  whereLayout->addWidget(radio(where, w, RestForm::kOtherLocationRadio, RestForm::kDestination, 2));
  toLayout->addWidget(where);
  toLayout->addWidget(label(to, w, RestForm::kOtherLocationLabel));
  auto* overRow = new QHBoxLayout;
  overRow->addWidget(entry(to, RestForm::kOtherLocation, 80));
  overRow->addWidget(button(to, w, RestForm::kPickOtherLocation));
  toLayout->addLayout(overRow);
  toLayout->addWidget(label(to, w, RestForm::kOtherLocationExample));
  toLayout->addWidget(label(to, w, RestForm::kOriginalLocationNote, true));
  toLayout->addWidget(label(to, w, RestForm::kOtherLocationNote, true));
  toLayout->addStretch();
  // Added second, so its index is 1; swapping the two addTab calls would make sync put the
  // captions on the wrong tabs.
  tabs->addTab(to, text(w, RestForm::kToTab));

  auto* layout = new QVBoxLayout(d);
  layout->addWidget(tabs);
  layout->addLayout(buttonRow({button(d, w, RestForm::kDiskInfo, RestForm::tooltip(RestForm::kDiskInfo)),
                               button(d, w, RestForm::kStart, RestForm::tooltip(RestForm::kStart)),
                               button(d, w, RestForm::kCancel, RestForm::tooltip(RestForm::kCancel))}));
  d->resize(460, 420);

  QtDesktop::View v;
  v.widget = d;
  // A tab's caption belongs to the QTabWidget and not to the page, so it is set by index. The
  // lambda keeps bare pointers to the widgets and a reference to w: it may run only while both the
  // dialog and the window exist.
  v.sync = [&w, tabs, drive, where] {
    tabs->setTabText(0, text(w, RestForm::kFromTab));
    tabs->setTabText(1, text(w, RestForm::kToTab));
    drive->setTitle(text(w, RestForm::kDrive));
    where->setTitle(text(w, RestForm::kDestination));
  };
  return v;
}

// ---------------------------------------------------------------- RestProc

QtDesktop::View restProcView(common::Window& w, QtDesktop&) {
  using restore::RestProc;
  // Lays the figures out as rows of prompt and value with the status line below them. No sync is
  // set, so this function itself does nothing to the figures after the build.
  QDialog* d = dialog(w, RestProc::kProcedure);
  auto* grid = new QGridLayout(d);
  int row = 0;
  // The first element names std::pair so that the list has a type; the bare braces after it are
  // converted to that type and could not be deduced alone. A new figure needs just one more pair
  // here.
  for (auto [prompt, figure] : {std::pair{RestProc::kTotalLabel, RestProc::kTotalBytes},
                                {RestProc::kDiskLabel, RestProc::kDiskBytes},
                                {RestProc::kFileLabel, RestProc::kFileBytes}}) {
    grid->addWidget(label(d, w, prompt), row, 0);
    QLabel* value = label(d, w, figure);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMinimumWidth(110);
    // The row number moves on after the value is placed, so a prompt and its value share a row.
    // Three passes leave it at 3, where the status line spans both columns.
    grid->addWidget(value, row++, 1);
  }
  QLabel* status = label(d, w, RestProc::kStatus);
  status->setMinimumWidth(300);
  grid->addWidget(status, row, 0, 1, 2);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

// ---------------------------------------------------------------- PickRestoreFiles

// Key presses in the list go to the window (a character selects the first
// file name that begins with it).
class ListKeys : public QObject {
 public:
  // The dialog is also the QObject parent, so the filter is deleted with it. The window is held by
  // reference and must outlive the filter.
  ListKeys(QWidget* top, restore::PickRestoreFiles& window) : QObject(top), top_(top), window_(window) {}
  // Returning false leaves the event to the list: arrow keys carry no text, Ctrl+A gives a control
  // character that is not printable, and the space bar is passed on as well. Returning true ends
  // the event here, so the table's own type-ahead does not move the current row too.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const QString t = static_cast<QKeyEvent*>(event)->text();
    if (t.size() != 1 || !t[0].isPrint() || t[0].isSpace()) return false;
    // The character is taken out of the event before the call, so the lambda needs nothing from
    // the event. A character outside Latin-1 comes out as 0.
    const char c = t[0].toLatin1();
    forward(top_, [this, c] { window_.listTyped(c); });
    return true;
  }

 private:
  QWidget* top_;
  restore::PickRestoreFiles& window_;
};

QtDesktop::View pickView(common::Window& w, QtDesktop&) {
  using restore::PickRestoreFiles;
  // The cast is not checked at run time. It holds because registerRestoreViews ties this function
  // to PickRestoreFiles::kProcedure; registering it for another window would break it.
  auto& picker = static_cast<PickRestoreFiles&>(w);
  QDialog* d = dialog(w, PickRestoreFiles::kProcedure);
  d->setSizeGripEnabled(true);

  // Starts without rows; sync creates them from the picker's list.
  auto* list = new QTableWidget(0, 5, d);
  list->setObjectName(PickRestoreFiles::kList);
  list->setToolTip("Browsing Records");
  list->setHorizontalHeaderLabels({"", "File Name", "File Date", "Time", "File Size"});
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->setIconSize(QSize(16, 16));
  // Widths in dialog units, about two pixels each.
  // The size column holds the largest size with its commas (13 characters).
  const int widths[] = {13, 161, 47, 37, 52};
  // Doubling gives pixels: the name column gets 161 * 2 = 322, and the icon column 13 * 2 = 26,
  // which leaves room around the 16-pixel icon.
  for (int c = 0; c < 5; ++c) list->setColumnWidth(c, widths[c] * 2);
  list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  list->installEventFilter(new ListKeys(d, picker));

  // Reports a move to another row. A row of -1 means the list has no current cell, and an equal
  // previous row means that just the column changed; neither is passed on. The control counts rows
  // from 1, so the table's row 0 is stored as 1.
  QObject::connect(list, &QTableWidget::currentCellChanged, d, [d, &picker](int row, int, int previous, int) {
    if (row < 0 || row == previous) return;
    forward(d, [&picker, row] {
      picker.control(PickRestoreFiles::kList).value = row + 1;
      picker.changed(PickRestoreFiles::kList);
    });
  });
  // Row and column both go out counted from 1, so a click on the icon column arrives as column 1.
  // A click on a new row also triggers the handler above, which runs first because the current
  // cell changes on the press and the click is reported on the release.
  QObject::connect(list, &QTableWidget::cellClicked, d, [d, &picker](int row, int column) {
    forward(d, [&picker, row, column] { picker.listClicked(row + 1, column + 1); });
  });

  auto* layout = new QVBoxLayout(d);
  layout->addWidget(list, 1);
  layout->addWidget(label(d, w, PickRestoreFiles::kHint, true));
  layout->addLayout(buttonRow({button(d, w, PickRestoreFiles::kTagAll), button(d, w, PickRestoreFiles::kUntagAll),
                               button(d, w, PickRestoreFiles::kTagUntag), button(d, w, PickRestoreFiles::kContinue),
                               button(d, w, PickRestoreFiles::kCancel)}));
  d->resize(720, 400);

  QtDesktop::View v;
  v.widget = d;
  v.sync = [&picker, list] {
    // Refilling and selecting below can change the current cell. Without the blocker,
    // currentCellChanged would send that back to the picker as if the user had moved. The model
    // under the table is not blocked, so the view still redraws.
    const QSignalBlocker quiet(list);
    const auto& rows = picker.rows();
    // Rows beyond the new count are dropped together with their items; with an empty list the
    // selection step at the end is skipped as well.
    list->setRowCount(static_cast<int>(rows.size()));
    const QIcon tag = uiqt::drawnIcon(PickRestoreFiles::kTagIcon);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int row = static_cast<int>(r);
      // Each pass makes new items, and setItem deletes the one it replaces, so a file that was
      // untagged loses its old icon without further work. Pointers to items must not be kept
      // across a sync.
      auto* icon = new QTableWidgetItem;
      if (PickRestoreFiles::tagged(rows[r])) icon->setIcon(tag);
      // Keeps the tag state as plain data, so it can be read from the item without looking at the
      // icon.
      icon->setData(Qt::UserRole, PickRestoreFiles::tagged(rows[r]));
      list->setItem(row, 0, icon);
      // The picker's columns count from 1 with the icon as column 1, while the table counts from
      // 0. So c = 2 fills table column 1, the file name, aligned left, and c = 5 fills column 4,
      // the file size, aligned right. The row index r counts from 0 on both sides.
      for (int c = 2; c <= 5; ++c) {
        auto* item = new QTableWidgetItem(QString::fromStdString(picker.cell(r, c)));
        item->setTextAlignment(c == 2 ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignVCenter));
        list->setItem(row, c - 1, item);
      }
    }
    const int selected = picker.selectedRow();
    // The selected row counts from 1: with three rows, 3 selects table row 2, while 0 or 4 leaves
    // the current cell alone. The current column is kept; if there is none, currentColumn gives -1
    // and column 1 is used.
    if (selected >= 1 && selected <= list->rowCount()) {
      list->setCurrentCell(selected - 1, list->currentColumn() < 0 ? 1 : list->currentColumn());
      list->selectRow(selected - 1);
    }
  };
  return v;
}

// ---------------------------------------------------------------- GetNext2, SyncHelp, DiskInfo

QtDesktop::View getNext2View(common::Window& w, QtDesktop&) {
  using restore::GetNext2;
  QDialog* d = dialog(w, GetNext2::kProcedure);
  auto* layout = new QVBoxLayout(d);
  QLineEdit* dummy = entry(d, GetNext2::kDummy, 1);
  dummy->setMaximumWidth(24);
  layout->addWidget(dummy);
  QLabel* full = label(d, w, GetNext2::kDiskFull);
  // Starts from a copy of the label's own font, so family and size stay as they are and just the
  // weight changes.
  QFont bold = full->font();
  bold.setBold(true);
  full->setFont(bold);
  layout->addWidget(full);
  layout->addWidget(label(d, w, GetNext2::kInsertDisk));
  layout->addLayout(buttonRow({button(d, w, GetNext2::kDiskInfo, "Info on the BKP file"), button(d, w, GetNext2::kOk),
                               button(d, w, GetNext2::kCancel, "Cancels restore - not recommended!")}));
  QtDesktop::View v;
  v.widget = d;
  return v;
}

QtDesktop::View syncHelpView(common::Window& w, QtDesktop&) {
  using restore::SyncHelp;
  // Two notes above a single button; the size set below is where the dialog starts, not a limit.
  QDialog* d = dialog(w, SyncHelp::kProcedure);
  auto* layout = new QVBoxLayout(d);
  layout->addWidget(label(d, w, SyncHelp::kSetNumberNote, true));
  layout->addWidget(label(d, w, SyncHelp::kResyncNote, true));
  layout->addLayout(buttonRow({button(d, w, SyncHelp::kOk)}));
  d->resize(420, 240);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

QtDesktop::View diskInfoView(common::Window& w, QtDesktop&) {
  using restore::DiskInfo;
  QDialog* d = dialog(w, DiskInfo::kProcedure);
  auto* layout = new QVBoxLayout(d);
  auto* group = new QGroupBox(d);
  group->setObjectName(DiskInfo::kGroup);
  auto* form = new QFormLayout(group);
  // The order here is the order of the form's rows, each a prompt beside its value. Both labels
  // are created inside the group, so a further field needs just another pair.
  const std::pair<const char*, const char*> fields[] = {
      {DiskInfo::kVersionLabel, DiskInfo::kVersion},     {DiskInfo::kTimeLabel, DiskInfo::kTime},
      {DiskInfo::kDiskLabel, DiskInfo::kDisk},           {DiskInfo::kSetLabel, DiskInfo::kSet},
      {DiskInfo::kFirstFileLabel, DiskInfo::kFirstFile}, {DiskInfo::kDateLabel, DiskInfo::kDate}};
  for (const auto& [prompt, field] : fields) form->addRow(label(group, w, prompt), label(group, w, field));
  layout->addWidget(group);
  layout->addLayout(buttonRow({button(d, w, DiskInfo::kOk)}));
  QtDesktop::View v;
  v.widget = d;
  return v;
}

}  // namespace

// Ties each window's procedure name to the function that builds its view. The builders are local
// to this file, so a window whose line is missing here has no other way to reach its view.
void registerRestoreViews(uiqt::QtDesktop& desktop) {
  desktop.registerView(restore::RestForm::kProcedure, restFormView);
  desktop.registerView(restore::RestProc::kProcedure, restProcView);
  desktop.registerView(restore::PickRestoreFiles::kProcedure, pickView);
  desktop.registerView(restore::GetNext2::kProcedure, getNext2View);
  desktop.registerView(restore::SyncHelp::kProcedure, syncHelpView);
  desktop.registerView(restore::DiskInfo::kProcedure, diskInfoView);
}

void wireRestore(data::Context& ctx, shell::FrameCommands& commands) {
  // The command holds ctx by reference, so the context must outlive the commands it is stored in.
  commands.restForm = [&ctx] { restore::restForm(ctx); };
}

}  // namespace kestor::gui
