/*
 * Draws the launcher's pictures with QPainter instead of loading image files. Both drawings are
 * laid out in proportions, so the background follows the size of the area and the icon stays the
 * same shape at each of its sizes.
 */
#include "qvrepts/gui/Artwork.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QPolygonF>

namespace qvrepts::gui {

void paintBackground(QPainter& painter, const QRect& area) {
  // Paired with restore() below, so the caller gets its pen and render hints back unchanged.
  painter.save();
  QLinearGradient sky(area.topLeft(), area.bottomRight());
  sky.setColorAt(0.0, QColor(226, 236, 247));
  sky.setColorAt(1.0, QColor(250, 246, 232));
  painter.fillRect(area, sky);

  // A few sweeping quill strokes, faint enough to read the buttons over them.
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(120, 140, 170, 40));
  pen.setWidthF(2.0);
  painter.setPen(pen);
  const qreal w = area.width();
  const qreal h = area.height();
  for (int i = 0; i < 7; ++i) {
    QPainterPath stroke;
    // Strokes start at 5% to 83% of the width and end 15% further right at the top. In an area
    // 1000 wide starting at 0, the last runs from x = 830 to 980, still inside.
    const qreal x0 = area.left() + w * (0.05 + 0.13 * i);
    stroke.moveTo(x0, area.bottom());
    stroke.cubicTo(x0 + w * 0.10, area.top() + h * 0.70, x0 - w * 0.05, area.top() + h * 0.35,
                   x0 + w * 0.15, area.top());
    painter.drawPath(stroke);
  }
  painter.restore();
}

QIcon exitIcon() {
  QIcon icon;
  for (int size : {16, 24, 32}) {
    QPixmap pm(size, size);
    // A new pixmap's content is undefined, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are on a 32-unit grid: at size 16, s is 0.5 and the arrow's tip at 31
    // lands on 15.5.
    const qreal s = size / 32.0;
    // The door frame and the open door.
    p.setPen(QPen(QColor(70, 50, 30), 2.0 * s));
    p.setBrush(QColor(200, 160, 110));
    p.drawRect(QRectF(4 * s, 3 * s, 14 * s, 26 * s));
    p.setBrush(QColor(150, 100, 50));
    p.drawPolygon(QPolygonF({QPointF(4 * s, 3 * s), QPointF(12 * s, 6 * s), QPointF(12 * s, 30 * s),
                             QPointF(4 * s, 29 * s)}));
    // The arrow leading out.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawPolygon(QPolygonF({QPointF(15 * s, 13 * s), QPointF(23 * s, 13 * s),
                             QPointF(23 * s, 8 * s), QPointF(31 * s, 16 * s),
                             QPointF(23 * s, 24 * s), QPointF(23 * s, 19 * s),
                             QPointF(15 * s, 19 * s)}));
    // Painting must be finished before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace qvrepts::gui
