/*
 * Paints an unfilled ring in a fixed square widget of side 2 * radius; the constructor turns the
 * centre into the widget's top-left corner, and painting insets the ring by half the pen.
 */
#include "ui/circle.h"

#include <QPainter>
#include <QPen>
#include <QSizePolicy>

Circle::Circle(int centerX, int centerY, int radius, int penWidth, const QColor &color,
               QWidget *parent)
    : QWidget(parent), centerX(centerX), centerY(centerY), radius(radius), penWidth(penWidth),
      color(color)
{
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy());
    setFixedSize(2 * radius, 2 * radius);
    move(centerX - radius, centerY - radius);
}

Circle::~Circle() = default;

QRect Circle::ringRect() const
{
    // Half the pen inside the rectangle, so that the stroke reaches the widget's edge.
    const int h = penWidth / 2;
    // Radius 50 and pen 6 give h = 3 and corners (3,3) to (96,96) in a 100-pixel widget.
    return QRect(QPoint(h, h), QPoint(2 * radius - h - 1, 2 * radius - h - 1));
}

void Circle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(color), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawEllipse(ringRect());
}
