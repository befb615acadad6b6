#include "ui/qt/Placement.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace uiqt {

namespace {

// The frame of the last window the window manager framed.
QMargins lastFrameMargins;

// The window manager's frame round `w`'s client area (none before the window
// is shown under a window manager). Asked of the platform window itself: the
// widget's own record of it waits for a move event that may not come.
QMargins frameMarginsOf(const QWidget* w) {
  if (const QWindow* handle = w->windowHandle()) return handle->frameMargins();
  return {};
}

// Whether a frame at `frame` can be seen and taken by its title bar on some
// screen: a strip of its top edge lies on one.
bool onSomeScreen(const QRect& frame) {
  const QRect titleStrip(frame.x(), frame.y(), frame.width(), 24);
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect seen = screen->availableGeometry().intersected(titleStrip);
    if (seen.width() >= 40 && seen.height() >= 8) return true;
  }
  return false;
}

// Sets a shown window's client size so that its frame has `frameSize`, once
// the window manager has framed it (looked for on the window's move, resize
// and show events and a few times after); then removes itself.
class FrameSizer : public QObject {
 public:
  FrameSizer(QWidget* w, QSize frameSize, QMargins assumed, QMargins* learned)
      : QObject(w), w_(w), frameSize_(frameSize), assumed_(assumed), learned_(learned) {
    w->installEventFilter(this);
    // Also for a window shown already, whose events may have passed.
    for (int ms : {0, 100, 400, 1500}) QTimer::singleShot(ms, this, [this] { check(); });
    QTimer::singleShot(3000, this, [this] { deleteLater(); });
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      for (int ms : {0, 100, 400, 1500}) QTimer::singleShot(ms, this, [this] { check(); });
    }
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
      check();
    return false;
  }

 private:
  void check() {
    if (done_ || !w_->isVisible()) return;
    const QMargins m = frameMarginsOf(w_);
    if (m.isNull()) return;
    done_ = true;
    *learned_ = m;
    if (m != assumed_ && !w_->isMaximized()) {
      w_->resize(frameSize_.width() - m.left() - m.right(), frameSize_.height() - m.top() - m.bottom());
    }
    w_->removeEventFilter(this);
    deleteLater();
  }
  QWidget* w_;
  QSize frameSize_;
  QMargins assumed_;
  QMargins* learned_;
  bool done_ = false;
};

}  // namespace

void placeWindow(QWidget* w, const common::WindowPlacement& p) {
  // The frame is taken to be the one the last framed window had; a window
  // framed otherwise gets its size set again once the window manager has
  // framed it.
  const QMargins m = lastFrameMargins;
  w->resize(std::max(1, p.width - m.left() - m.right()), std::max(1, p.height - m.top() - m.bottom()));
  if (onSomeScreen(QRect(p.x, p.y, p.width, p.height))) w->move(p.x, p.y);
  new FrameSizer(w, QSize(p.width, p.height), m, &lastFrameMargins);
  if (p.maximized) w->setWindowState(Qt::WindowMaximized);
}

common::WindowPlacement placementOf(const QWidget* w) {
  QMargins m = frameMarginsOf(w);
  if (!m.isNull()) lastFrameMargins = m;
  // A window no longer shown has lost its frame: the one last seen stands
  // for it, so that the frame's corner, not the client area's, is saved.
  if (m.isNull() && !w->isVisible()) m = lastFrameMargins;
  QRect frame = w->geometry().marginsAdded(m);
  if (w->isMaximized() || w->isMinimized()) {
    frame = w->normalGeometry().marginsAdded(lastFrameMargins);
  }
  common::WindowPlacement p;
  p.x = frame.x();
  p.y = frame.y();
  p.width = frame.width();
  p.height = frame.height();
  p.maximized = w->isMaximized();
  p.minimized = w->isMinimized();
  return p;
}

void fitTitle(QWidget* w, const QString& title) {
  // What a title bar holds beside its text: the icon, minimise, maximise and
  // close, and their padding.
  constexpr int kDecoration = 110;
  QFont font = QApplication::font();
  font.setBold(true);
  const int need = QFontMetrics(font).horizontalAdvance(title) + kDecoration;
  QLayout* layout = w->layout();
  if (w->minimumSizeHint().width() >= need || w->minimumWidth() >= need) return;
  const int inner = layout ? need - layout->contentsMargins().left() - layout->contentsMargins().right() : need;
  // A spacer as wide as the title in a layout's own column keeps the window
  // free to grow when its texts do; it takes no height.
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  std::max(1, grid->columnCount()));
  } else if (auto* box = qobject_cast<QVBoxLayout*>(layout)) {
    box->addItem(new QSpacerItem(inner, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
  } else {
    w->setMinimumWidth(need);
  }
}

}  // namespace uiqt
