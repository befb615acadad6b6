/*
 * Builds the window from the report table and the menu's texts, and leaves the decisions to the
 * menu. A click goes through press() to the menu, which may end up closed; the window then closes
 * itself. The window's own close box takes the opposite path: closeEvent() asks the menu first and
 * goes through only if the menu agrees. The position is recorded at that moment, because main
 * reads it after the event loop has ended.
 */
#include "qvrepts/gui/MainWindow.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "ui/qt/Placement.h"
#include "qvrepts/ReportTable.h"
#include "qvrepts/gui/Artwork.h"

namespace qvrepts::gui {
namespace {

constexpr int kColumns = 3;

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A decorative box: a raised panel with a soft fill.
QFrame* decorativeBox(const char* name, QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName(name);
  box->setFrameShape(QFrame::StyledPanel);
  box->setFrameShadow(QFrame::Raised);
  // The selector names this one object. A plain QFrame rule would also style the heading inside
  // BOX1, since QLabel is itself a QFrame.
  box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 2px solid #6b7f99; border-radius: 6px;"
                                    " background: rgba(255, 255, 255, 110); }")
                         .arg(QString::fromLatin1(name)));
  return box;
}

}  // namespace

MainWindow::MainWindow(ReportMenu& menu, QWidget* parent) : QWidget(parent), menu_(menu) {
  setObjectName(qs(kProcedureName));
  setWindowTitle(QString::fromStdString(menu_.title()));

  auto* outer = new QVBoxLayout(this);

  // First box: the heading.
  QFrame* headingBox = decorativeBox("BOX1", this);
  auto* headingLayout = new QHBoxLayout(headingBox);
  auto* heading = new QLabel(QString::fromStdString(menu_.control(std::string(kHeadingControl)).text),
                             headingBox);
  heading->setObjectName(qs(kHeadingControl));
  QFont headingFont = heading->font();
  headingFont.setPointSize(headingFont.pointSize() + 8);
  headingFont.setBold(true);
  heading->setFont(headingFont);
  heading->setAlignment(Qt::AlignCenter);
  headingLayout->addWidget(heading);
  outer->addWidget(headingBox);

  // Second box: the report buttons, row by row in the table's order.
  QFrame* reportBox = decorativeBox("BOX2", this);
  auto* grid = new QGridLayout(reportBox);
  int index = 0;
  for (const Report& r : reports()) {
    const std::string name(r.control);
    auto* button = new QPushButton(QString::fromStdString(menu_.control(name).text), reportBox);
    button->setObjectName(QString::fromStdString(name));
    button->setMinimumHeight(32);
    // The name is captured by value, as the click comes long after this turn of the loop has
    // ended.
    connect(button, &QPushButton::clicked, this, [this, name] { press(name); });
    // Fills row by row: index 16 goes to row 5, column 1, both counted from 0, and 24 reports make
    // 8 rows.
    grid->addWidget(button, index / kColumns, index % kColumns);
    ++index;
  }
  outer->addWidget(reportBox);

  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch();
  const std::string closeName(kCloseControl);
  auto* close = new QPushButton(exitIcon(), QString::fromStdString(menu_.control(closeName).text), this);
  close->setObjectName(QString::fromStdString(closeName));
  close->setIconSize(QSize(24, 24));
  close->setMinimumHeight(36);
  connect(close, &QPushButton::clicked, this, [this, closeName] { press(closeName); });
  closeRow->addWidget(close);
  closeRow->addStretch();
  outer->addLayout(closeRow);
}

void MainWindow::press(const std::string& control) {
  menu_.accepted(control);
  // The menu is already closed here, so closeEvent() skips closeRequested() and accepts at once.
  if (menu_.isClosed()) close();
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Paints the whole window rather than just the exposed part, because the gradient and strokes
  // are laid out over the full area.
  paintBackground(painter, rect());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Asked only while the menu is open, so a close that began in press() is not requested twice. If
  // the menu stays open afterwards, the event is ignored and the window remains.
  if (!menu_.isClosed()) menu_.closeRequested();
  if (menu_.isClosed()) {
    // Taken while the window manager still frames the window: once hidden,
    // its frame is no longer known.
    closedAt_ = uiqt::placementOf(this);
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::showPlaced(const std::optional<common::WindowPlacement>& placement) {
  // A placement with no width or height counts as none, and the window opens at its natural size.
  // If both state flags are set, maximised wins.
  if (placement && placement->width > 0 && placement->height > 0) {
    uiqt::placeWindow(this, *placement);
    if (placement->maximized) {
      showMaximized();
      return;
    }
    if (placement->minimized) {
      showMinimized();
      return;
    }
  }
  show();
}

common::WindowPlacement MainWindow::placement() const {
  // The recorded position counts only while the window is hidden; if it is shown again, its live
  // position is used.
  return closedAt_ && !isVisible() ? *closedAt_ : uiqt::placementOf(this);
}

void MainWindow::bringToFront() {
  // Clears just the minimised bit, so a window that was maximised before comes back maximised.
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  if (!isVisible()) show();
  raise();
  activateWindow();
}

}  // namespace qvrepts::gui
