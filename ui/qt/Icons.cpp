/*
 * Paints 32 by 32 pictures in code, so that an icon needs no image file. The name, compared in
 * upper case, picks one drawing, and a name not listed falls to a grey circle. One painter serves
 * the whole drawing: the helpers work on it in turn, later shapes covering earlier ones, and it is
 * ended before the pixmap is made into the icon.
 */
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <string>

#include "ui/qt/QtDesktop.h"

namespace uiqt {

namespace {

QPixmap canvas() {
  // A new pixmap holds undefined pixels, so it is filled before anything is drawn.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  return pm;
}

void disk(QPainter& p, QColor body) {
  p.setBrush(body);
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(5, 5, 22, 22);
  p.setBrush(QColor(220, 220, 220));
  p.drawRect(10, 5, 12, 8);
  p.setBrush(Qt::white);
  p.drawRect(9, 17, 14, 10);
}

// Drawn after the disk, it covers the disk's lower right corner. It leaves its own brush and pen
// set in the painter.
void arrow(QPainter& p, bool up) {
  p.setBrush(QColor(30, 140, 40));
  p.setPen(Qt::NoPen);
  QPolygon tri;
  if (up) {
    tri << QPoint(24, 14) << QPoint(31, 22) << QPoint(17, 22);
  } else {
    tri << QPoint(17, 22) << QPoint(31, 22) << QPoint(24, 30);
  }
  p.drawPolygon(tri);
}

}  // namespace

QIcon drawnIcon(const std::string& name) {
  QPixmap pm = canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  std::string n;
  // The cast keeps a negative char out of toupper, which is undefined for it. "DMRTag.ico" becomes
  // "DMRTAG.ICO" here.
  for (char c : name) n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (n == "BACKUP2.ICO") {
    disk(p, QColor(40, 80, 170));
    arrow(p, false);
  } else if (n == "BACKUP3.ICO") {
    disk(p, QColor(170, 60, 40));
    arrow(p, true);
  } else if (n == "PAGE.ICO") {
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(7, 3, 18, 26);
    // Five lines of text, at y = 9, 13, 17, 21 and 25.
    for (int y = 9; y < 26; y += 4) p.drawLine(10, y, 22, y);
  } else if (n == "PROGM039.ICO" || n == "EXIT.ICO") {
    p.setBrush(QColor(120, 80, 40));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(6, 3, 14, 26);
    p.setBrush(QColor(200, 40, 40));
    p.setPen(Qt::NoPen);
    QPolygon a;
    a << QPoint(18, 12) << QPoint(30, 16) << QPoint(18, 20);
    p.drawPolygon(a);
  } else if (n == "DROP.ICO") {
    p.setBrush(QColor(240, 200, 80));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(3, 10, 26, 17);
    p.drawRect(3, 6, 11, 5);
  } else if (n == "TIME001.ICO") {
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(3, 3, 26, 26);
    p.drawLine(16, 16, 16, 8);
    p.drawLine(16, 16, 22, 19);
  } else if (n == "DMRTAG.ICO") {
    p.setPen(QPen(QColor(20, 120, 20), 4));
    p.drawLine(6, 17, 13, 25);
    p.drawLine(13, 25, 27, 7);
  } else {
    p.setBrush(QColor(120, 120, 120));
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(6, 6, 20, 20);
  }
  p.end();
  return QIcon(pm);
}

}  // namespace uiqt
