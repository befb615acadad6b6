#pragma once
// Small builders the views share: each widget carries its control's name as
// objectName and starts with the text the window class holds for it. The
// names are the window class's constants (BackForm::kPath, ...), so a view
// names only controls its window has; widgets of the view's own layout that
// stand for no control (a sheet and its pages, a menu) are named by part().

#include <functional>
#include <initializer_list>

#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include "common/Window.h"

namespace kestor::gui::viewkit {

// The text the window holds for control `name`.
QString text(common::Window& w, const char* name);

// A dialog for window `w`, named `name`, titled by the window, with the
// program's icon.
QDialog* dialog(common::Window& w, const char* name);

// A label showing control `name` (wrapped when `wrap`).
QLabel* label(QWidget* parent, common::Window& w, const char* name, bool wrap = false);

// A push button for control `name`, never a default button, with a tip when given.
QPushButton* button(QWidget* parent, common::Window& w, const char* name, const char* tip = "");

// An entry for control `name` holding at most `length` characters.
QLineEdit* entry(QWidget* parent, const char* name, int length);

// A radio of option box `group` standing for `value`.
QRadioButton* radio(QWidget* parent, common::Window& w, const char* name, const char* group, int value);

// An option box (a titled frame) for control `name`.
QGroupBox* optionBox(QWidget* parent, common::Window& w, const char* name);

// Names `widget`, a part of the view's own layout that stands for no control
// of the window (marked by the property kViewPart); returns it.
inline constexpr const char* kViewPart = "kestorViewPart";
template <class W>
W* part(W* widget, const char* name) {
  widget->setObjectName(name);
  widget->setProperty(kViewPart, true);
  return widget;
}

// Buttons right-aligned in a row.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons);

// Hands `event` to the window shown by `top` (through its binder), unless it
// has closed.
void forward(QWidget* top, const std::function<void()>& event);

}  // namespace kestor::gui::viewkit
