#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include "ui/qt/QtDesktop.h"

namespace uiqt {

namespace {

// Lists and drop-down lists get the box only; other controls the box and bold
// text on yellow.
bool boxOnly(QWidget* w) {
  if (qobject_cast<QAbstractItemView*>(w)) return true;
  if (auto* combo = qobject_cast<QComboBox*>(w)) return !combo->isEditable();
  return false;
}

bool highlightable(QWidget* w) {
  if (!w || !w->isVisible() || !w->isEnabled() || w->isWindow()) return false;
  if (w->focusPolicy() == Qt::NoFocus) return false;
  if (qobject_cast<QToolButton*>(w) && qobject_cast<QToolBar*>(w->parentWidget())) return false;
  if (w->property("kestorNoHighlight").toBool()) return false;
  return true;
}

QString styleFor(QWidget* w) {
  // A tab bar is one control whose value is the current tab: only that tab
  // is highlighted.
  if (qobject_cast<QTabBar*>(w))
    return "QTabBar::tab:selected { border: 2px solid black; font-weight: bold; background-color: yellow; "
           "padding: 4px 10px; }";
  QString cls = w->metaObject()->className();
  if (boxOnly(w)) return QString("%1 { border: 2px solid black; }").arg(cls);
  return QString("%1 { border: 2px solid black; font-weight: bold; background-color: yellow; }").arg(cls);
}

class FocusHighlighter : public QObject {
 public:
  explicit FocusHighlighter(QObject* parent) : QObject(parent) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) return pressesButton(watched, static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::FocusIn) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w != current_) {
        restore();
        if (highlightable(w)) apply(w);
      }
    } else if (event->type() == QEvent::FocusOut && watched == current_) {
      restore();
    }
    return false;
  }

 private:
  // Return (or Enter) on the highlighted push button presses it, as Space
  // does. Buttons are never default buttons here, so that Return in an entry
  // presses nothing; an auto-default button handles the key itself.
  static bool pressesButton(QObject* watched, QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || button->autoDefault() || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
      return false;
    button->click();
    return true;
  }

  void apply(QWidget* w) {
    current_ = w;
    w->setProperty("kestorOldStyle", w->styleSheet());
    w->setProperty("kestorHighlighted", true);
    w->setStyleSheet(styleFor(w));
  }
  void restore() {
    if (current_) {
      current_->setStyleSheet(current_->property("kestorOldStyle").toString());
      current_->setProperty("kestorHighlighted", false);
    }
    current_ = nullptr;
  }
  QPointer<QWidget> current_;
};

}  // namespace

void installFocusHighlight() {
  // One highlighter per application object; it goes with the application.
  static QPointer<FocusHighlighter> highlighter;
  if (highlighter && highlighter->parent() == qApp) return;
  highlighter = new FocusHighlighter(qApp);
  qApp->installEventFilter(highlighter);
}

}  // namespace uiqt
