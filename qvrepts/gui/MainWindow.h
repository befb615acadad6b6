#pragma once
// The view of the report launcher's window `Main`. It renders the ReportMenu's
// controls (each widget's objectName is the control's name: "BUTTON15:3",
// "PROMPT2", "BUTTON16") and forwards button presses to it.

#include <QtWidgets/QWidget>

#include <optional>

#include "common/WindowPositions.h"
#include "qvrepts/ReportMenu.h"

class QPushButton;

namespace qvrepts::gui {

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // `menu` must outlive the window.
  explicit MainWindow(ReportMenu& menu, QWidget* parent = nullptr);

  // Shows the window at `placement` (position, size, minimised or maximised),
  // or at its natural size when there is none.
  void showPlaced(const std::optional<common::WindowPlacement>& placement);
  // The window's position, size and state, for the window-position file
  // (KESTOR's windows are placed and saved by the same code); once closed,
  // where it stood when it closed.
  common::WindowPlacement placement() const;

  // Restores the window when minimised and brings it to the top.
  void bringToFront();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void press(const std::string& control);

  ReportMenu& menu_;
  std::optional<common::WindowPlacement> closedAt_;
};

}  // namespace qvrepts::gui
