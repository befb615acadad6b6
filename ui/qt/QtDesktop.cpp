/*
 * Shows windows and message boxes as Qt widgets and hands the answers back as plain values. A
 * window gets its widget from a registered factory or from a plain fallback, a binder that keeps
 * the two in step, and a record in open_. After each event the binder forwards, the window is
 * asked whether it has closed, and if so finish() saves its place and takes it off the screen. A
 * modal window holds its caller in a nested event loop, while a modeless one is kept alive in
 * modeless_. Boxes use queued answers first, then the unattended table, then the screen.
 */
#include "ui/qt/QtDesktop.h"

#include <cstdio>

#include <iostream>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/MessageBox.h"
#include "common/Window.h"
#include "ui/qt/Placement.h"
#include "ui/qt/WindowBinder.h"
#include "platform/System.h"

namespace uiqt {

namespace {

// A box whose Esc key and close box do what the answer table says.
class RuledBox : public QMessageBox {
 public:
  RuledBox(common::Escape escape, QWidget* parent) : QMessageBox(parent), escape_(escape) {}

 protected:
  // Plain Esc is taken before QMessageBox sees it, since that class has its own idea of which
  // button Esc means. Esc with a modifier goes on to the base class.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
      e->accept();
      escape(false);
      return;
    }
    QMessageBox::keyPressEvent(e);
  }
  // The close box (or the window manager's close). A box closed by a button
  // or by done() never gets here.
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps the box open; whether it then closes is up to escape().
    e->ignore();
    escape(true);
  }

 private:
  // With `queued` the click or the closing waits for the next turn of the event loop, so the box
  // does not end inside its own close event. A key press acts at once.
  void escape(bool queued) {
    switch (escape_.kind) {
      case common::OnEscape::AskAgain: return;
      case common::OnEscape::Button:
        for (QAbstractButton* b : buttons()) {
          if (b->property("kestorValue").toInt() != escape_.button) continue;
          if (queued) {
            QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
          } else {
            b->click();
          }
          return;
        }
        return;
      case common::OnEscape::Nothing:
        if (queued) {
          // No button has been clicked when the box ends this way, so resultOf() gets nullptr and
          // returns 0.
          QMetaObject::invokeMethod(this, [this] { done(0); }, Qt::QueuedConnection);
        } else {
          done(0);
        }
        return;
    }
  }

  common::Escape escape_;
};

}  // namespace

// What is kept for one shown window. The binder and the timer are children of the widget and are
// deleted with it. `loop` points to a local of runModal() and is set just while that call waits.
struct QtDesktop::Open {
  common::Window* window = nullptr;
  QPointer<QWidget> widget;
  WindowBinder* binder = nullptr;
  QTimer* timer = nullptr;
  QEventLoop* loop = nullptr;
  bool modal = false;
  bool finished = false;
  bool noted = false;  // refreshed since its last paint
};

QtDesktop::QtDesktop(std::string positionsIniHostPath, PathMap toHost, PathMap toWindows)
    : positions_(std::move(positionsIniHostPath)), toHost_(std::move(toHost)),
      toWindows_(std::move(toWindows)) {}

QtDesktop::~QtDesktop() {
  for (auto& o : open_) {
    // Deleting the widget takes its binder and timer along, so none of their callbacks can run on
    // a record that is gone.
    if (o->widget) delete o->widget.data();
  }
  if (busy_) QApplication::restoreOverrideCursor();
}

void QtDesktop::registerView(const std::string& procedureName, ViewFactory factory) {
  // Registering a name again replaces its factory.
  factories_[procedureName] = std::move(factory);
}

std::vector<std::string> QtDesktop::viewNames() const {
  std::vector<std::string> names;
  for (const auto& [name, factory] : factories_) names.push_back(name);
  return names;
}

QWidget* QtDesktop::viewOf(const std::string& procedureName) const {
  // Newest first, so of two open windows with one procedure name the later is found. A finished
  // window can still have its record here and is passed over.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (!(*it)->finished && (*it)->window->procedureName() == procedureName) return (*it)->widget;
  }
  return nullptr;
}

QMessageBox* QtDesktop::buildBox(const common::MessageBox& box, QWidget* parent) {
  auto* mb = new RuledBox(common::escapeOf(box), parent);
  mb->setObjectName("MessageBox");
  mb->setWindowTitle(QString::fromStdString(box.caption));
  mb->setText(QString::fromStdString(common::lineBreaks(box.text)));
  // Plain text keeps Qt from reading a text with angle brackets as markup.
  mb->setTextFormat(Qt::PlainText);
  switch (box.icon) {
    case common::Icon::Stop: mb->setIcon(QMessageBox::Critical); break;
    case common::Icon::Question: mb->setIcon(QMessageBox::Question); break;
    case common::Icon::Exclamation: mb->setIcon(QMessageBox::Warning); break;
    case common::Icon::Information: mb->setIcon(QMessageBox::Information); break;
    case common::Icon::None: mb->setIcon(QMessageBox::NoIcon); break;
  }
  int defaultValue = common::defaultOf(box);
  auto add = [&](const std::string& caption, int value) {
    // The buttons share one role, so Qt draws no meaning from it; the value returned travels in
    // the property set below.
    QPushButton* b = mb->addButton(QString::fromStdString(caption), QMessageBox::ActionRole);
    b->setProperty("kestorValue", value);
    b->setObjectName(QString("button%1").arg(value));
    if (value == defaultValue) mb->setDefaultButton(b);
    return b;
  };
  if (!box.custom.empty()) {
    // Custom buttons are numbered from 1 in caption order: the third caption returns 3.
    int pos = 1;
    for (const auto& caption : common::customCaptions(box.custom)) add(caption, pos++);
  } else {
    auto buttons = common::standardButtons(box.buttons);
    for (common::Button b : buttons) add(common::buttonCaption(b), b);
  }
  if (box.systemModal) {
    mb->setWindowModality(Qt::ApplicationModal);
    mb->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  // Wide enough for its caption in a title bar.
  fitTitle(mb, mb->windowTitle());
  return mb;
}

int QtDesktop::resultOf(const common::MessageBox& box, QAbstractButton* clicked) {
  if (clicked) return clicked->property("kestorValue").toInt();
  const common::Escape escape = common::escapeOf(box);
  if (escape.kind == common::OnEscape::Nothing) return 0;
  if (escape.kind == common::OnEscape::Button) return escape.button;
  // Left over is a box that should ask again but ended without a button, as when it was destroyed
  // from outside. Cancel goes before No: Yes, No and Cancel give Cancel, Yes and No give No, and a
  // custom box gives 0.
  if (box.custom.empty()) {
    if (box.buttons & common::Cancel) return common::Cancel;
    if (box.buttons & common::No) return common::No;
  }
  return 0;
}

int QtDesktop::message(const common::MessageBox& box) {
  // Recorded before an answer is sought, so boxes that never reach the screen are listed too.
  shownBoxes.push_back(box);
  if (!answers_.empty()) {
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  if (unattended_ && unattendedAnswers_) {
    std::fprintf(stderr, "%s\n", common::boxLine(box).c_str());
    std::fflush(stderr);
    return unattendedAnswers_->answer(box);
  }
  // The wait cursor is lifted while a person has to answer and put back afterwards; busy_ keeps
  // its value meanwhile.
  if (busy_) QApplication::restoreOverrideCursor();
  // The box is a window of its own, modal to the whole program: the window
  // behind it may be on its way out and must not take the box with it.
  QPointer<QMessageBox> mb = buildBox(box, nullptr);
  mb->setWindowModality(Qt::ApplicationModal);
  // The clicked button is read after exec(), so closing must not delete the box; it is deleted by
  // hand below.
  mb->setAttribute(Qt::WA_DeleteOnClose, false);
  mb->exec();
  int result = resultOf(box, mb ? mb->clickedButton() : nullptr);
  delete mb.data();
  if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
  return result;
}

// The caller gets a widget that is not shown yet, and fills, places and shows it itself.
QtDesktop::View QtDesktop::makeView(common::Window& window) {
  auto it = factories_.find(window.procedureName());
  if (it != factories_.end()) return it->second(window, *this);
  // A window without a view of its own: its texts as labels, its buttons as
  // buttons, in control-name order.
  View v;
  auto* dialog = new QDialog;
  auto* layout = new QVBoxLayout(dialog);
  for (const auto& [name, ctl] : window.controls()) {
    QWidget* w;
    if (common::isButtonName(name)) {
      w = new QPushButton(QString::fromStdString(ctl.text), dialog);
    } else {
      w = new QLabel(QString::fromStdString(ctl.text), dialog);
    }
    w->setObjectName(QString::fromStdString(name));
    layout->addWidget(w);
  }
  dialog->setMinimumWidth(320);
  v.widget = dialog;
  return v;
}

QtDesktop::Open* QtDesktop::show(common::Window& window, bool modal) {
  auto open = std::make_unique<Open>();
  Open* o = open.get();
  o->window = &window;
  o->modal = modal;
  View view = makeView(window);
  fitTitle(view.widget, QString::fromStdString(window.title()));
  o->widget = view.widget;
  // This callback runs after each forwarded event and is how a window that closed itself gets
  // finished.
  o->binder = new WindowBinder(window, view.widget, view.sync, [this, o] {
    if (o->window->isClosed()) finish(o);
  });
  // The window named Main is left without this modality even when it is run modally.
  if (modal && window.procedureName() != "Main") view.widget->setWindowModality(Qt::ApplicationModal);
  if (auto p = positions_.load(window.procedureName())) placeWindow(view.widget, *p);
  // The state is copied in before the window is shown, so its first picture is already right.
  o->binder->sync();
  view.widget->show();
  // An interval of 0 means no timer. A tick goes through forward() like a key or a click, so its
  // changes are drawn and a close is noticed.
  if (window.timerInterval() > 0) {
    o->timer = new QTimer(view.widget);
    QObject::connect(o->timer, &QTimer::timeout, o->binder,
                     [o] { o->binder->forward([o] { o->window->timer(); }); });
    o->timer->start(window.timerInterval());
  }
  open_.push_back(std::move(open));
  // opened() waits for the event loop, by which time the record is in open_ and runModal() has set
  // its loop, so a window that closes itself in opened() can end that loop. With the binder as
  // context the call is dropped if the widget goes first.
  QTimer::singleShot(0, o->binder, [o] { o->binder->forward([o] { o->window->opened(); }); });
  return o;
}

// More than one event may find the window closed; the flag lets the first through and the rest do
// nothing.
void QtDesktop::finish(Open* o) {
  if (o->finished) return;
  o->finished = true;
  if (o->timer) o->timer->stop();
  if (o->widget) {
    // The placement is read before hide(), while the window still has its frame.
    positions_.save(o->window->procedureName(), placementOf(o->widget));
    o->widget->hide();
    // Deletion is put off because finish() is called from the binder, a child of this widget,
    // which is still handling an event.
    o->widget->deleteLater();
  }
  if (o->loop) o->loop->quit();
  // A modal record is left to runModal(), which still uses it after its loop ends.
  if (!o->modal) {
    // Forget the finished modeless window once its events are done.
    QTimer::singleShot(0, this, [this, o] {
      // The window is released before its record, because the record's pointer is what it is
      // looked up by.
      for (auto it = modeless_.begin(); it != modeless_.end(); ++it) {
        if (it->get() == o->window) {
          modeless_.erase(it);
          break;
        }
      }
      for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->get() == o) {
          open_.erase(it);
          break;
        }
      }
    });
  }
}

void QtDesktop::setUnattended(bool on, const std::string& program) {
  unattended_ = on;
  // Each call that turns this on starts with a fresh answer table; turning it off drops the table
  // and what it remembered.
  unattendedAnswers_ = on ? std::make_unique<common::UnattendedAnswers>(std::cerr, program) : nullptr;
}

void QtDesktop::runModal(common::Window& window) {
  if (unattended_ && unattendedAnswers_ && unattendedAnswers_->hasRule(window)) {
    // A window that waits for a person, with nobody there: it is not shown;
    // it is pressed or given up as the answer table says.
    window.opened();
    // The count of presses so far, 0 at first, goes to the table with the window. When the table
    // names no button, the window is asked to close, and closed outright if it stays open.
    for (int pressed = 0; !window.isClosed();) {
      if (auto button = unattendedAnswers_->press(window, pressed++)) {
        window.accepted(*button);
        continue;
      }
      window.closeRequested();
      if (!window.isClosed()) window.close();
    }
    return;
  }
  Open* o = show(window, true);
  QEventLoop loop;
  o->loop = &loop;
  // A quit() before exec() would be lost, so a window that has finished already is not waited for.
  if (!o->finished) loop.exec();
  o->loop = nullptr;
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() == o) {
      open_.erase(it);
      break;
    }
  }
}

void QtDesktop::openModeless(std::shared_ptr<common::Window> window) {
  // Kept before it is shown, since the record and the binder hold the window without owning it.
  modeless_.push_back(window);
  show(*window, false);
}

std::optional<std::string> QtDesktop::pickFolder(const std::string& title, const std::string& start) {
  if (busy_) QApplication::restoreOverrideCursor();
  QString startDir = QString::fromStdString(toHost_ ? toHost_(start) : start);
  QFileDialog browser(QApplication::activeWindow(), QString::fromStdString(title), startDir);
  browser.setFileMode(QFileDialog::Directory);
  // Qt's own dialog is asked for because the system's has no line edits that the loop below could
  // find.
  browser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // A path typed into the browser is taken as it stands: no list of
  // completions opens over the buttons, where the first click on Choose
  // would only close that list.
  for (auto* edit : browser.findChildren<QLineEdit*>()) edit->setCompleter(nullptr);
  const bool chosen = browser.exec() == QDialog::Accepted;
  if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
  // value(0) gives an empty string for an empty list, so cancelling and choosing nothing both end
  // in no folder.
  const QString dir = chosen ? browser.selectedFiles().value(0) : QString();
  if (dir.isEmpty()) return std::nullopt;
  const std::string path = dir.toStdString();
  return toWindows_ ? toWindows_(path) : path;
}

void QtDesktop::busy(bool on) {
  // Calls do not nest: two calls with true and one with false give the normal cursor back. The
  // check keeps one override cursor at most on Qt's stack from here.
  if (on == busy_) return;
  busy_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void QtDesktop::beep() { QApplication::beep(); }

void QtDesktop::play(const std::string& wav) { platform::playSound(wav); }

void QtDesktop::refresh(common::Window& window) {
  for (auto& o : open_) {
    if (o->window == &window) o->noted = true;
  }
  // With a last paint 40 ms ago the window is just noted; at 120 ms it is painted now. Before the
  // first paint the clock is not valid, so that one is not held back.
  if (lastPaint_.isValid() && lastPaint_.elapsed() < kPaintIntervalMs) {
    if (!catchUpPosted_) {
      // One posted call serves every window noted before it runs, however many refreshes come in
      // between.
      catchUpPosted_ = true;
      QTimer::singleShot(0, this, [this] {
        catchUpPosted_ = false;
        paintNoted();
      });
    }
    return;
  }
  refreshNow(window);
}

void QtDesktop::refreshNow(common::Window& window) {
  for (auto& o : open_) {
    if (o->window == &window) o->noted = true;
  }
  paintNoted();
  // Started after the widgets are updated, so that work does not count towards the interval.
  lastPaint_.start();
  // Pending events get up to 50 ms, and their handlers run inside this call: a caller must expect
  // that a button was pressed or a window closed when it returns.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void QtDesktop::paintNoted() {
  for (auto& o : open_) {
    if (!o->noted) continue;
    // Cleared before the sync, so a refresh asked for during it is kept for the next paint.
    o->noted = false;
    if (!o->finished) o->binder->sync();
  }
}

}  // namespace uiqt
