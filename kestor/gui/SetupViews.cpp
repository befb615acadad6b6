// The Setup menu's window: "Nightly Backup". Widgets carry the control names
// as objectName; the window's logic lives in kestor/shell/NightlyBackup.

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "kestor/gui/ViewKit.h"
#include "kestor/gui/Views.h"
#include "kestor/shell/NightlyBackup.h"

namespace kestor::gui {

namespace {

using uiqt::QtDesktop;
using namespace viewkit;
using shell::NightlyBackup;

// Only the caption and objectName are set here; the check state is left at Qt's default.
QCheckBox* checkBox(QWidget* parent, common::Window& w, const char* name) {
  auto* c = new QCheckBox(text(w, name), parent);
  c->setObjectName(name);
  return c;
}

QtDesktop::View nightlyBackupView(common::Window& w, QtDesktop&) {
  QDialog* d = dialog(w, NightlyBackup::kProcedure);
  auto* layout = new QVBoxLayout(d);
  layout->addWidget(checkBox(d, w, NightlyBackup::kEnabled));
  auto* grid = new QGridLayout;
  // Builds one captioned line of the grid. An empty `pattern` means no validator; otherwise the
  // validator is a child of the entry and is deleted with it. The buddy link lets a mnemonic in
  // the caption move the focus to the entry.
  const auto row = [&](int r, const char* prompt, const char* name, int length, const char* pattern) {
    QLabel* l = label(d, w, prompt);
    QLineEdit* e = entry(d, name, length);
    if (*pattern) e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
    l->setBuddy(e);
    grid->addWidget(l, r, 0);
    grid->addWidget(e, r, 1);
    return e;
  };
  // The pattern limits the shape, not the range: 2:30, 0230 and 99:99 all pass.
  QLineEdit* time = row(0, NightlyBackup::kTimeLabel, NightlyBackup::kTime, 5, "[0-9]{0,2}:?[0-9]{0,2}");
  // Measured in digits of the entry's own font, so the width follows the font; eight digits for at
  // most five characters leave room for the frame.
  time->setFixedWidth(time->fontMetrics().horizontalAdvance(QString(8, '0')));
  QLineEdit* drive = row(1, NightlyBackup::kDriveLabel, NightlyBackup::kDrive, 2, "[A-Za-z]:?");
  drive->setFixedWidth(drive->fontMetrics().horizontalAdvance(QString(5, 'W')));
  // The empty pattern leaves the path unrestricted except for its 60 characters. A minimum width,
  // not a fixed one, lets this entry grow with the dialog.
  QLineEdit* path = row(2, NightlyBackup::kPathLabel, NightlyBackup::kPath, 60, "");
  path->setMinimumWidth(path->fontMetrics().horizontalAdvance(QString(28, 'W')));
  QLineEdit* keep = row(3, NightlyBackup::kKeepLabel, NightlyBackup::kKeep, 3, "[0-9]{0,3}");
  keep->setFixedWidth(keep->fontMetrics().horizontalAdvance(QString(6, '0')));
  layout->addLayout(grid);
  layout->addWidget(checkBox(d, w, NightlyBackup::kReadBack));
  layout->addWidget(label(d, w, NightlyBackup::kLastSet, true));
  layout->addWidget(label(d, w, NightlyBackup::kNextRun, true));
  QLabel* note = label(d, w, NightlyBackup::kNote, true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(note);
  layout->addLayout(buttonRow({button(d, w, NightlyBackup::kOk), button(d, w, NightlyBackup::kCancel)}));
  d->setMinimumWidth(460);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

}  // namespace

void registerSetupViews(QtDesktop& desktop) { desktop.registerView(NightlyBackup::kProcedure, nightlyBackupView); }

void wireSetup(data::Context& ctx, shell::FrameCommands& commands) {
  // The command holds `ctx` by reference, so the context must outlive it. Each call builds a new
  // window on the stack, which lives until runModal() returns, so no window state carries over to
  // the next opening.
  commands.nightlyBackup = [&ctx] {
    NightlyBackup window(ctx);
    ctx.desktop.runModal(window);
  };
}

}  // namespace kestor::gui
