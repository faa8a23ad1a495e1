#pragma once

#include <QColor>
#include <QWidget>

// A ring that points at something on the background picture. Its geometry is in the parent's
// pixels (already scaled).
class Circle : public QWidget
{
    Q_OBJECT

public:
    Circle(int centerX, int centerY, int radius, int penWidth, const QColor &color,
           QWidget *parent = nullptr);
    ~Circle() override;

    // The rectangle the ring's centre line is inscribed in, corners inclusive.
    QRect ringRect() const;

    const int centerX;
    const int centerY;
    const int radius;
    const int penWidth;
    const QColor color;

protected:
    void paintEvent(QPaintEvent *event) override;
};
