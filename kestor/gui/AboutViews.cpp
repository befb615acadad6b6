// Views of the about box ("About") and the splash window ("Splasher"):
// static texts; the windows' texts live in kestor/shell.

#include "kestor/gui/AboutViews.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestor/shell/About.h"
#include "kestor/shell/Splasher.h"

namespace kestor::gui {

namespace {

using uiqt::QtDesktop;

// Builds a word-wrapped label from the text that control `name` has in `w` at the time of the
// call. The label takes the same name as objectName, so the two can be matched. `parent` owns the
// label.
QLabel* label(QWidget* parent, common::Window& w, const char* name) {
  auto* l = new QLabel(QString::fromStdString(w.control(name).text), parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  return l;
}

// The about box: no caption, the three notes, the addresses and OK.
QtDesktop::View aboutView(common::Window& w, QtDesktop&) {
  // Made without a parent, so the dialog leaves here only through `v.widget`; the labels and the
  // button are its children and are deleted with it.
  auto* d = new QDialog;
  d->setObjectName(shell::About::kProcedure);
  d->setWindowTitle(QString());
  d->setWindowIcon(uiqt::drawnIcon("BACKUP2.ICO"));
  QFont font("Arial");
  // Qt tries the families in this order, so the later ones serve where Arial is not installed.
  font.setFamilies({"Arial", "Albany", "Liberation Sans", "DejaVu Sans"});
  d->setFont(font);
  auto* layout = new QVBoxLayout(d);
  QLabel* first = label(d, w, shell::About::kSuppliedNote);
  // A changed copy of the label's own font, so the first note differs from the others only in
  // weight.
  QFont bold = first->font();
  bold.setBold(true);
  first->setFont(bold);
  layout->addWidget(first);
  layout->addWidget(label(d, w, shell::About::kSeparateProgramNote));
  layout->addWidget(label(d, w, shell::About::kDisksNote));
  layout->addWidget(label(d, w, shell::About::kWebAddresses));
  auto* row = new QHBoxLayout;
  // Equal stretches on both sides of the button keep OK centred at any width.
  row->addStretch(1);
  auto* ok = new QPushButton(QString::fromStdString(w.control(shell::About::kOk).text), d);
  ok->setObjectName(shell::About::kOk);
  // Enter presses OK.
  ok->setDefault(true);
  row->addWidget(ok);
  row->addStretch(1);
  layout->addLayout(row);
  // A starting size, not a fixed one.
  d->resize(440, 300);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

// The splash window "Backup Utility": the notice and the support address.
QtDesktop::View splasherView(common::Window& w, QtDesktop&) {
  auto* d = new QDialog;
  d->setObjectName(shell::Splasher::kProcedure);
  d->setWindowIcon(uiqt::drawnIcon("BACKUP2.ICO"));
  QFont font("MS Sans Serif");
  font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"});
  d->setFont(font);
  auto* layout = new QVBoxLayout(d);
  layout->addWidget(label(d, w, shell::Splasher::kNotice));
  layout->addWidget(label(d, w, shell::Splasher::kMail));
  d->resize(360, 140);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

}  // namespace

// Passes the view functions without calling them, so no widget is made here. Each key is the
// kProcedure that its view also sets as the dialog's objectName.
void registerAboutViews(QtDesktop& desktop) {
  desktop.registerView(shell::About::kProcedure, aboutView);
  desktop.registerView(shell::Splasher::kProcedure, splasherView);
}

}  // namespace kestor::gui
