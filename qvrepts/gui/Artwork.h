#pragma once
// The launcher's own pictures, drawn at run time: the window background and
// the exit icon of the close button.

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtCore/QRect>

namespace qvrepts::gui {

// Paints the background picture over `area`.
void paintBackground(QPainter& painter, const QRect& area);

// A door with an arrow leading out of it.
QIcon exitIcon();

}  // namespace qvrepts::gui
