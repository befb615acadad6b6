/*
 * Builds Qt widgets from a window's controls and passes events back to that window. Captions go
 * through text(), which copies the control's text once, so later changes to the control are not
 * followed here. The objectName each builder sets is what links a widget to its control
 * afterwards.
 */
#include "kestor/gui/ViewKit.h"

#include "ui/qt/QtDesktop.h"
#include "ui/qt/WindowBinder.h"

namespace kestor::gui::viewkit {

QString text(common::Window& w, const char* name) { return QString::fromStdString(w.control(name).text); }

QDialog* dialog(common::Window& w, const char* name) {
  auto* d = new QDialog;
  d->setObjectName(name);
  d->setWindowTitle(QString::fromStdString(w.title()));
  d->setWindowIcon(uiqt::drawnIcon("BACKUP2.ICO"));
  return d;
}

QLabel* label(QWidget* parent, common::Window& w, const char* name, bool wrap) {
  auto* l = new QLabel(text(w, name), parent);
  l->setObjectName(name);
  l->setWordWrap(wrap);
  return l;
}

QPushButton* button(QWidget* parent, common::Window& w, const char* name, const char* tip) {
  auto* b = new QPushButton(text(w, name), parent);
  b->setObjectName(name);
  // Qt makes push buttons in a dialog auto-default, and Enter in an entry could then press one.
  b->setAutoDefault(false);
  if (*tip) b->setToolTip(tip);
  return b;
}

// Takes no window, so unlike the captioned builders it starts empty.
QLineEdit* entry(QWidget* parent, const char* name, int length) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(length);
  return e;
}

QRadioButton* radio(QWidget* parent, common::Window& w, const char* name, const char* group, int value) {
  auto* r = new QRadioButton(text(w, name), parent);
  r->setObjectName(name);
  r->setProperty("kestorGroup", group);
  r->setProperty("kestorValue", value);
  return r;
}

QGroupBox* optionBox(QWidget* parent, common::Window& w, const char* name) {
  auto* g = new QGroupBox(text(w, name), parent);
  g->setObjectName(name);
  return g;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  // The stretch comes first and takes the spare width, which pushes the buttons right.
  row->addStretch(1);
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

void forward(QWidget* top, const std::function<void()>& event) {
  // The binder is searched for among all descendants of `top`. With a null `top`, no binder or a
  // closed window, the event is dropped silently.
  auto* binder = top ? top->findChild<uiqt::WindowBinder*>() : nullptr;
  if (binder && !binder->window().isClosed()) binder->forward(event);
}

}  // namespace kestor::gui::viewkit
