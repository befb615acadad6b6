/*
 * Keeps the window alive during a wait by running the event loop in short turns, each under a
 * filter on the application object that drops user input.
 */
#include "qvrepts/gui/WaitPump.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

namespace qvrepts::gui {

InputBlocker::InputBlocker() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputBlocker::~InputBlocker() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Shortcuts are stopped as well as plain keys, or an access key such as the one in "&Close /
    // Exit" could still press its button.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    // Stopped here, a close request does not reach MainWindow::closeEvent(), so the menu is not
    // asked to close in mid-wait.
    case QEvent::Close:
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}

void pumpWithoutInput() {
  InputBlocker blocker;
  // ExcludeUserInputEvents would not do: it leaves input queued, and the clicks would take effect
  // after the wait.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace qvrepts::gui
