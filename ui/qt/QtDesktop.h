#pragma once
// The Desktop of the Qt programs: message boxes, windows rendered by views
// registered per procedure name, the folder browser, the busy cursor, sound,
// window positions and the focus highlight.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Answers.h"
#include "common/Desktop.h"
#include "common/WindowPositions.h"

class QAbstractButton;
class QMessageBox;

namespace uiqt {

class WindowBinder;

class QtDesktop : public QObject, public common::Desktop {
  Q_OBJECT
 public:
  // What a view factory hands back: the top-level widget (its children carry
  // the control names as objectName) and an optional extra sync step.
  struct View {
    QWidget* widget = nullptr;
    std::function<void()> sync;
  };
  using ViewFactory = std::function<View(common::Window&, QtDesktop&)>;
  using PathMap = std::function<std::string(const std::string&)>;

  // `positionsIniHostPath`: the window-position file. `toHost` / `toWindows`
  // translate folder paths for the folder browser (identity when not given).
  explicit QtDesktop(std::string positionsIniHostPath, PathMap toHost = {}, PathMap toWindows = {});
  ~QtDesktop() override;

  void registerView(const std::string& procedureName, ViewFactory factory);
  // The procedure names that have a view of their own, in name order.
  std::vector<std::string> viewNames() const;

  // Test seam: queued answers are taken by the next boxes instead of showing
  // them; every box is recorded in shownBoxes either way.
  void answerNext(int button) { answers_.push_back(button); }
  std::vector<common::MessageBox> shownBoxes;

  // With nobody at the screen (an unattended run started without a display,
  // or on the off-screen platform), boxes are written to standard error as one
  // line each and answered from the answer table, and the windows that wait
  // for a person are pressed or given up as the table says; reasons go to
  // standard error under `program`'s name.
  void setUnattended(bool on, const std::string& program = "KESTOR");

  // The top-level widget of an open window (tests).
  QWidget* viewOf(const std::string& procedureName) const;

  // Builds the Qt box for `box`; each button carries the value the box returns
  // in the property "kestorValue". Esc and the close box do what the answer
  // table says: press the button it names, nothing (the box stays), or close
  // the box with no button.
  static QMessageBox* buildBox(const common::MessageBox& box, QWidget* parent = nullptr);
  // The value `box` returns when `clicked` was pressed (nullptr: closed without a
  // button: the table's Esc button, or 0 where closing it means no answer).
  static int resultOf(const common::MessageBox& box, QAbstractButton* clicked);

  // common::Desktop
  int message(const common::MessageBox& box) override;
  void runModal(common::Window& window) override;
  void openModeless(std::shared_ptr<common::Window> window) override;
  std::optional<std::string> pickFolder(const std::string& title, const std::string& start) override;
  void busy(bool on) override;
  void beep() override;
  void play(const std::string& wav) override;
  // Paints at most once every kPaintIntervalMs (ten pictures a second are
  // all a person can follow, and each costs text layout); a refresh in
  // between only notes the window's new state, which is painted at the next
  // paint or as soon as the event loop runs again (a box, the next window),
  // so no window is left showing figures older than its state.
  void refresh(common::Window& window) override;
  static constexpr int kPaintIntervalMs = 100;
  // Paints `window` now and lets pending events through, whatever the pace.
  void refreshNow(common::Window& window);
  int unattendedStop() const override { return unattendedAnswers_ ? unattendedAnswers_->stopExit() : 0; }
  void dataMoved() override {
    if (unattendedAnswers_) unattendedAnswers_->dataMoved();
  }
  std::string unattendedStopReason() const override {
    if (!unattendedAnswers_) return {};
    return unattendedAnswers_->stopExit() != 0 ? unattendedAnswers_->stopLine() : unattendedAnswers_->lastBox();
  }

 private:
  struct Open;
  Open* show(common::Window& window, bool modal);
  void finish(Open* open);
  View makeView(common::Window& window);
  void paintNoted();  // syncs the open windows whose state changed unpainted

  QElapsedTimer lastPaint_;
  bool catchUpPosted_ = false;

  common::WindowPositions positions_;
  PathMap toHost_, toWindows_;
  std::map<std::string, ViewFactory> factories_;
  std::deque<int> answers_;
  std::vector<std::unique_ptr<Open>> open_;
  std::vector<std::shared_ptr<common::Window>> modeless_;
  bool busy_ = false;
  bool unattended_ = false;
  std::unique_ptr<common::UnattendedAnswers> unattendedAnswers_;
};

// Installs the focus highlight on the application: the focused input control
// gets a box round it and, except lists and drop-down lists, bold text on a
// yellow highlight; the control highlighted before gets its former look back.
// Hidden and disabled controls and toolbar buttons are never highlighted.
// The highlighted push button answers Return and Enter as it answers Space.
void installFocusHighlight();

// A small icon of our own drawing for a resource name ("BACKUP2.ICO",
// "BACKUP3.ICO", "PAGE.ICO", "PROGM039.ICO", "DROP.ICO", "TIME001.ICO",
// "DMRTag.ico", ...); unknown names get a neutral drawing.
QIcon drawnIcon(const std::string& name);

}  // namespace uiqt
