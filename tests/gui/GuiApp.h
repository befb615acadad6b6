#pragma once
// The one application object of the GUI tests, made on first use and kept
// for the whole run, with the focus highlight installed.

#include <QApplication>

#include "ui/qt/QtDesktop.h"

namespace guitest {

inline void ensureApp() {
  static int argc = 1;
  static char arg0[] = "gui_tests";
  static char* argv[] = {arg0, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  uiqt::installFocusHighlight();
}

}  // namespace guitest
