/*
 * Shows windows and message boxes through Qt. show() builds a widget for a window, binds the two
 * and keeps an Open record in open_; once the window is closed, finish() saves its placement,
 * hides the widget and ends a waiting loop. runModal() blocks in a nested event loop and drops its
 * record itself, while a modeless window is dropped later from the event loop. message() may
 * answer without showing anything, and busy_ tracks the wait cursor that dialogs lift while they
 * are up.
 */
#include "common/qt/QtDesktop.h"

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/MessageBox.h"
#include "common/qt/Placement.h"
#include "common/qt/WindowBinder.h"
#include "platform/System.h"

namespace commonqt {

// The state of one shown window. The window is not owned here: a modal one belongs to the caller
// of runModal(), a modeless one is kept alive by modeless_. The widget pointer turns null when Qt
// destroys the widget, so finish() and the destructor test it first.
struct QtDesktop::Open {
  common::Window* window = nullptr;
  QPointer<QWidget> widget;
  WindowBinder* binder = nullptr;
  QTimer* timer = nullptr;
  QEventLoop* loop = nullptr;
  bool modal = false;
  bool finished = false;
};

QtDesktop::QtDesktop(std::string positionsIniHostPath, PathMap toHost, PathMap toWindows)
    : positions_(std::move(positionsIniHostPath)), toHost_(std::move(toHost)),
      toWindows_(std::move(toWindows)) {}

QtDesktop::~QtDesktop() {
  for (auto& o : open_) {
    if (o->widget) delete o->widget.data();
  }
  if (busy_) QApplication::restoreOverrideCursor();
}

void QtDesktop::registerView(const std::string& procedureName, ViewFactory factory) {
  factories_[procedureName] = std::move(factory);
}

QWidget* QtDesktop::viewOf(const std::string& procedureName) const {
  // Searched from the newest, so of two open windows with the same procedure name the later one is
  // found. Finished ones are skipped because their widget is only waiting to be deleted.
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (!(*it)->finished && (*it)->window->procedureName() == procedureName) return (*it)->widget;
  }
  return nullptr;
}

QMessageBox* QtDesktop::buildBox(const common::MessageBox& box, QWidget* parent) {
  auto* mb = new QMessageBox(parent);
  mb->setObjectName("MessageBox");
  mb->setWindowTitle(QString::fromStdString(box.caption));
  mb->setText(QString::fromStdString(common::lineBreaks(box.text)));
  // Keeps Qt from reading a text with tags in it as rich text.
  mb->setTextFormat(Qt::PlainText);
  switch (box.icon) {
    case common::Icon::Stop: mb->setIcon(QMessageBox::Critical); break;
    case common::Icon::Question: mb->setIcon(QMessageBox::Question); break;
    case common::Icon::Exclamation: mb->setIcon(QMessageBox::Warning); break;
    case common::Icon::Information: mb->setIcon(QMessageBox::Information); break;
    case common::Icon::None: mb->setIcon(QMessageBox::NoIcon); break;
  }
  int defaultValue = common::defaultAnswer(box);
  QAbstractButton* escape = nullptr;
  auto add = [&](const std::string& caption, int value) {
    // ActionRole tells Qt nothing about which button Esc means, so the escape button is chosen
    // below. The value stored on the button is what resultOf() reads back.
    QPushButton* b = mb->addButton(QString::fromStdString(caption), QMessageBox::ActionRole);
    b->setProperty("kestorValue", value);
    b->setObjectName(QString("button%1").arg(value));
    if (value == defaultValue) mb->setDefaultButton(b);
    return b;
  };
  if (!box.custom.empty()) {
    int pos = 1;
    for (const auto& caption : common::customCaptions(box.custom)) add(caption, pos++);
  } else {
    auto buttons = common::standardButtons(box.buttons);
    for (common::Button b : buttons) {
      QPushButton* pb = add(common::buttonCaption(b), b);
      // Cancel wins over No: with Yes, No and Cancel, No is taken first and Cancel, later in the
      // order, replaces it.
      if (b == common::Cancel || (b == common::No && !escape)) escape = pb;
    }
    if (!escape && buttons.size() == 1) escape = mb->buttons().front();
  }
  if (escape) mb->setEscapeButton(escape);
  if (box.systemModal) {
    mb->setWindowModality(Qt::ApplicationModal);
    mb->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  // Wide enough for its caption in a title bar.
  fitTitle(mb, mb->windowTitle());
  return mb;
}

// Without a clicked button the box counts as given up: Cancel if it has one, else No, else 0,
// which is no button's value and no custom position.
int QtDesktop::resultOf(const common::MessageBox& box, QAbstractButton* clicked) {
  if (clicked) return clicked->property("kestorValue").toInt();
  if (box.custom.empty()) {
    if (box.buttons & common::Cancel) return common::Cancel;
    if (box.buttons & common::No) return common::No;
  }
  return 0;
}

// Each box is recorded, even one that never reaches the screen. Queued answers come first, then
// the unattended default, which also prints the text to stderr, and only then a real box.
int QtDesktop::message(const common::MessageBox& box) {
  shownBoxes.push_back(box);
  if (!answers_.empty()) {
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  if (unattended_) {
    int answer = common::defaultAnswer(box);
    std::fprintf(stderr, "%s%s%s\n", box.caption.c_str(), box.caption.empty() ? "" : ": ",
                 common::lineBreaks(box.text).c_str());
    return answer;
  }
  if (busy_) QApplication::restoreOverrideCursor();
  // The box is a window of its own, modal to the whole program: the window
  // behind it may be on its way out and must not take the box with it.
  QPointer<QMessageBox> mb = buildBox(box, nullptr);
  mb->setWindowModality(Qt::ApplicationModal);
  // The box must outlive exec() because the clicked button is read from it afterwards.
  mb->setAttribute(Qt::WA_DeleteOnClose, false);
  mb->exec();
  int result = resultOf(box, mb ? mb->clickedButton() : nullptr);
  delete mb.data();
  if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
  return result;
}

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
    if (name.find("BUTTON") != std::string::npos) {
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
  o->binder = new WindowBinder(window, view.widget, view.sync, [this, o] {
    if (o->window->isClosed()) finish(o);
  });
  // Application modality blocks input to the program's other windows, so "Main" goes without it.
  if (modal && window.procedureName() != "Main") view.widget->setWindowModality(Qt::ApplicationModal);
  if (auto p = positions_.load(window.procedureName())) placeWindow(view.widget, *p);
  o->binder->sync();
  view.widget->show();
  if (window.timerInterval() > 0) {
    o->timer = new QTimer(view.widget);
    QObject::connect(o->timer, &QTimer::timeout, o->binder,
                     [o] { o->binder->forward([o] { o->window->timer(); }); });
    o->timer->start(window.timerInterval());
  }
  open_.push_back(std::move(open));
  // opened() waits for the event loop. By then runModal() has set its loop, so a window that
  // closes itself in opened() has a loop to quit.
  QTimer::singleShot(0, o->binder, [o] { o->binder->forward([o] { o->window->opened(); }); });
  return o;
}

void QtDesktop::finish(Open* o) {
  if (o->finished) return;
  o->finished = true;
  if (o->timer) o->timer->stop();
  if (o->widget) {
    positions_.save(o->window->procedureName(), placementOf(o->widget));
    o->widget->hide();
    // Deferred because finish() can be reached from the widget's own event handling.
    o->widget->deleteLater();
  }
  if (o->loop) o->loop->quit();
  if (!o->modal) {
    // Forget the finished modeless window once its events are done.
    QTimer::singleShot(0, this, [this, o] {
      for (auto it = modeless_.begin(); it != modeless_.end(); ++it) {
        if (it->get() == o->window) {
          // This may release the last reference and destroy the window. The record o is still read
          // by this search, so it is erased after it.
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

void QtDesktop::runModal(common::Window& window) {
  Open* o = show(window, true);
  QEventLoop loop;
  o->loop = &loop;
  // A window finished during show() had no loop to quit; entering one now would wait for good.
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
  // Stored before show(), so the window stays alive after the caller lets go of its reference.
  modeless_.push_back(window);
  show(*window, false);
}

std::optional<std::string> QtDesktop::pickFolder(const std::string& title, const std::string& start) {
  if (busy_) QApplication::restoreOverrideCursor();
  QString startDir = QString::fromStdString(toHost_ ? toHost_(start) : start);
  QString dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                  QString::fromStdString(title), startDir,
                                                  QFileDialog::ShowDirsOnly);
  if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
  if (dir.isEmpty()) return std::nullopt;
  std::string chosen = dir.toStdString();
  return toWindows_ ? toWindows_(chosen) : chosen;
}

void QtDesktop::busy(bool on) {
  // Qt stacks override cursors. Ignoring a repeated state keeps a single one from here on the
  // stack, which message() and pickFolder() take off and put back.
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

// Handling events for up to 50 ms lets the screen repaint and clicks arrive during a long job, so
// event handlers can run inside this call. They may change open_, which is why the loop over it is
// finished first.
void QtDesktop::refresh(common::Window& window) {
  for (auto& o : open_) {
    if (o->window == &window && !o->finished) o->binder->sync();
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace commonqt
