#pragma once
// While the launcher waits for a print engine, its window repaints but takes
// no input: clicks, keys and the close box are swallowed, not kept for later.

#include <QtCore/QObject>

namespace qvrepts::gui {

// Swallows user input sent to any object of the application while it lives.
class InputBlocker : public QObject {
 public:
  InputBlocker();
  ~InputBlocker() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Handles the pending events (repaints, timers, the single-instance channel)
// with user input swallowed. Given to PlatformLauncher as its whileWaiting.
void pumpWithoutInput();

}  // namespace qvrepts::gui
