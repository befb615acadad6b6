#pragma once
// Binds a window's widget tree to its common::Window: widget events become the
// window's events (pressed -> accepted, focus -> selected, edits and choices ->
// changed), and sync() shows the window's control state in the widgets.
// "Selected" means the focus moved onto a control from another control of the
// same window (Tab, Shift+Tab, a click, an access key); the focus coming back
// to the window from a browser, a box or another window selects nothing.
// Widgets and actions are found by objectName = control name. A radio button
// belongs to the option box named in its "kestorGroup" property and stands for
// the value in "kestorValue"; a widget with "kestorKeepText" keeps its text.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "common/Window.h"

namespace uiqt {

class WindowBinder : public QObject {
  Q_OBJECT
 public:
  // `afterEvent` runs after every event forwarded to the window.
  WindowBinder(common::Window& window, QWidget* top, std::function<void()> extraSync,
               std::function<void()> afterEvent);

  // Shows the window's current state in the widgets.
  void sync();
  // Forwards the close box and the Esc key to the window's closeRequested().
  bool eventFilter(QObject* watched, QEvent* event) override;

  common::Window& window() { return window_; }
  QWidget* top() const { return top_; }

  // Runs `event` on the window, then syncs and calls afterEvent.
  void forward(const std::function<void()>& event);

  // Whether a focus-in for `reason` is the focus moving between the controls
  // of one window (and so a "selected" event).
  static bool movedWithinWindow(Qt::FocusReason reason);

 private:
  void bind();
  common::Window& window_;
  QPointer<QWidget> top_;
  std::function<void()> extraSync_;
  std::function<void()> afterEvent_;
  bool syncing_ = false;
  int focusRequestSeen_ = 0;
};

}  // namespace uiqt
