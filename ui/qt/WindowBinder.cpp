/*
 * Keeps a window object and its widgets in step, matching controls to widgets by object name.
 * Signals are connected once, on construction, and each goes through forward(): the window's
 * handler runs, sync() copies the window's state back to the widgets, and the after-event callback
 * comes last. While sync() runs, syncing_ is set, so signals from the widgets it changes are not
 * taken for a person's actions.
 */
#include "ui/qt/WindowBinder.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace uiqt {

namespace {
std::string nameOf(const QObject* o) { return o->objectName().toStdString(); }
}  // namespace

// Tells a person moving to a control from focus that comes back by itself; just the former is
// reported as selected().
bool WindowBinder::movedWithinWindow(Qt::FocusReason reason) {
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
      return true;
    default:
      // The window becoming active again (after a browser, a box or another
      // window), a popup closing, or the program moving the focus itself.
      return false;
  }
}

WindowBinder::WindowBinder(common::Window& window, QWidget* top, std::function<void()> extraSync,
                           std::function<void()> afterEvent)
    : QObject(top), window_(window), top_(top), extraSync_(std::move(extraSync)),
      afterEvent_(std::move(afterEvent)) {
  // Focus requests made before this point count as seen; a later change of the number moves the
  // focus.
  focusRequestSeen_ = window_.focusRequest();
  bind();
  top->installEventFilter(this);
}

void WindowBinder::forward(const std::function<void()>& event) {
  // Without this, a box checked by sync() would be reported as a change, and that would start
  // another sync().
  if (syncing_) return;
  event();
  sync();
  // Last, because the callback may finish the window and hide its widgets.
  if (afterEvent_) afterEvent_();
}

// Widgets are looked up once, so one added to the window later is not connected.
void WindowBinder::bind() {
  for (QAction* action : top_->findChildren<QAction*>()) {
    if (action->objectName().isEmpty()) continue;
    std::string name = nameOf(action);
    connect(action, &QAction::triggered, this,
            [this, name] { forward([this, name] { window_.accepted(name); }); });
  }
  for (QWidget* w : top_->findChildren<QWidget*>()) {
    // Names starting with "qt_" belong to the inner parts of Qt's own widgets.
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    std::string name = nameOf(w);
    // Radio buttons and check boxes are tested before QAbstractButton, which both derive from;
    // otherwise they would be treated as push buttons.
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      std::string group = radio->property("kestorGroup").toString().toStdString();
      int value = radio->property("kestorValue").toInt();
      connect(radio, &QRadioButton::toggled, this, [this, group, value](bool on) {
        // Moving from one option to another toggles two radio buttons. The one going off is
        // ignored, so the window hears of one change.
        if (!on) return;
        forward([this, group, value] {
          // The value is stored before changed() is called, so the handler finds the new one.
          window_.control(group).value = value;
          window_.changed(group);
        });
      });
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      connect(check, &QCheckBox::toggled, this, [this, name](bool on) {
        forward([this, name, on] {
          window_.control(name).value = on ? 1 : 0;
          window_.changed(name);
        });
      });
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // A tool button that stands for an action is skipped: the action is connected above, and a
      // click would otherwise be accepted twice.
      if (qobject_cast<QToolButton*>(w) && static_cast<QToolButton*>(w)->defaultAction()) continue;
      connect(button, &QAbstractButton::clicked, this,
              [this, name] { forward([this, name] { window_.accepted(name); }); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      // textEdited comes from typing and not from setText(), so text written by the program is not
      // reported.
      connect(edit, &QLineEdit::textEdited, this, [this, name](const QString& text) {
        forward([this, name, text] {
          window_.control(name).text = text.toStdString();
          window_.changed(name);
        });
      });
      connect(edit, &QLineEdit::returnPressed, this,
              [this, name] { forward([this, name] { window_.accepted(name); }); });
    }
    if (w->focusPolicy() != Qt::NoFocus) w->installEventFilter(this);
  }
}

bool WindowBinder::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      (watched == top_ || (qobject_cast<QWidget*>(watched) &&
                           static_cast<QWidget*>(watched)->window() == top_))) {
    // Esc asks the window to close, as its close box does; the window decides.
    forward([this] { window_.closeRequested(); });
    // Taking the key here keeps it from going on to a parent widget, or to a dialog that would
    // close on it.
    return true;
  }
  if (watched == top_ && event->type() == QEvent::Close) {
    if (!window_.isClosed()) {
      // The close is refused while the window object is still open, and the object is asked
      // instead. If it agrees, the callback after the event takes the widget away.
      event->ignore();
      forward([this] { window_.closeRequested(); });
      return true;
    }
    return false;
  }
  if (event->type() == QEvent::FocusIn && watched != top_ && !syncing_ &&
      movedWithinWindow(static_cast<QFocusEvent*>(event)->reason())) {
    std::string name = nameOf(watched);
    if (!name.empty()) forward([this, name] { window_.selected(name); });
  }
  return false;
}

void WindowBinder::sync() {
  if (!top_) return;
  syncing_ = true;
  top_->setWindowTitle(QString::fromStdString(window_.title()));
  for (const auto& [name, ctl] : window_.controls()) {
    QString qname = QString::fromStdString(name);
    QString text = QString::fromStdString(ctl.text);
    // An action is looked for first and wins over a widget of the same name.
    if (auto* action = top_->findChild<QAction*>(qname)) {
      action->setEnabled(ctl.enabled);
      action->setVisible(ctl.visible);
      if (!action->isSeparator() && !action->property("kestorKeepText").toBool() && !ctl.text.empty())
        action->setText(text);
      continue;
    }
    // Radio buttons of an option box named `name`.
    for (QRadioButton* radio : top_->findChildren<QRadioButton*>()) {
      // With a value of 2, the button whose kestorValue is 2 is checked and the others in the
      // group are told to be unchecked.
      if (radio->property("kestorGroup").toString() == qname)
        radio->setChecked(radio->property("kestorValue").toInt() == ctl.value);
    }
    QWidget* w = top_->findChild<QWidget*>(qname);
    if (!w) continue;
    w->setEnabled(ctl.enabled);
    // A child of a hidden window reports itself as not visible whatever its own setting, so before
    // the window is shown the comparison says nothing and the setting is made regardless.
    if (w->isVisible() != ctl.visible || !top_->isVisible()) w->setVisible(ctl.visible);
    if (w->property("kestorKeepText").toBool()) {
      // text left as the view drew it
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text() != text) label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      // setText() moves the cursor to the end, so a field whose text already matches, as after
      // each typed letter, is left alone.
      if (edit->text() != text) edit->setText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      check->setChecked(ctl.value != 0);
      // An empty text in the control leaves the caption the view gave it.
      if (!ctl.text.empty()) check->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (!qobject_cast<QRadioButton*>(w) && !ctl.text.empty() && button->text() != text)
        button->setText(text);
    }
  }
  // Runs after the named controls, so a view's own step can build on them or override them, still
  // with syncing_ set.
  if (extraSync_) extraSync_();
  // The request number is compared, not the control's name, so asking twice for the same control
  // moves the focus twice.
  if (window_.focusRequest() != focusRequestSeen_) {
    focusRequestSeen_ = window_.focusRequest();
    if (QWidget* w = top_->findChild<QWidget*>(QString::fromStdString(window_.focus()))) w->setFocus();
  }
  syncing_ = false;
}

}  // namespace uiqt
