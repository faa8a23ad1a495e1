/*
 * Checks the Circle widget in two ways: the square it occupies and the ring rectangle it derives
 * from centre, radius and pen width, and the pixels it paints when rendered into a transparent
 * image.
 */
#include "common/testmain.h"

#include "ui/circle.h"

#include <QImage>

class TestCircle : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void paintsOnlyTheRing();
};

void TestCircle::geometry_data()
{
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<QRect>("widget");
    QTest::addColumn<QRect>("ring");

    // The corner is the centre minus the radius, 298 - 20 = 278, and the side is 2 * 20 = 40. The
    // ring is inset by half the pen in whole numbers, 5 / 2 = 2, so it runs from 2 to 39 - 2 = 37.
    QTest::newRow("embedded, scale 1") << QPoint(298, 290) << 20 << 5 << QRect(278, 270, 40, 40)
                                       << QRect(QPoint(2, 2), QPoint(37, 37));
    QTest::newRow("pen 6, radius 25") << QPoint(373, 363) << 25 << 6 << QRect(348, 338, 50, 50)
                                      << QRect(QPoint(3, 3), QPoint(46, 46));
    QTest::newRow("pen 1") << QPoint(10, 10) << 10 << 1 << QRect(0, 0, 20, 20)
                           << QRect(QPoint(0, 0), QPoint(19, 19));
    // A QRect without width has its right edge at left - 1, hence the -1.
    QTest::newRow("radius 0") << QPoint(5, 6) << 0 << 0 << QRect(5, 6, 0, 0)
                              << QRect(QPoint(0, 0), QPoint(-1, -1));
}

void TestCircle::geometry()
{
    QFETCH(QPoint, centre);
    QFETCH(int, radius);
    QFETCH(int, penWidth);
    QFETCH(QRect, widget);
    QFETCH(QRect, ring);

    QWidget parent;
    Circle circle(centre.x(), centre.y(), radius, penWidth, QColor(0x60FF4040), &parent);
    QCOMPARE(circle.geometry(), widget);
    QCOMPARE(circle.minimumSize(), widget.size());
    QCOMPARE(circle.maximumSize(), widget.size());
    QCOMPARE(circle.sizePolicy(), QSizePolicy());
    QCOMPARE(circle.ringRect(), ring);
}

void TestCircle::paintsOnlyTheRing()
{
    // fromRgba() keeps the alpha 0x60; the QColor(QRgb) constructor would make the colour opaque.
    const QColor colour = QColor::fromRgba(0x60FF4040);
    Circle circle(20, 20, 20, 5, colour);
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The empty flags leave out the window background, which would otherwise fill the pixels
    // expected to stay transparent.
    circle.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    // On the ring's centre line (top, left) the colour shows; the stroke reaches the edge.
    for (const QPoint &p : {QPoint(20, 2), QPoint(2, 20), QPoint(20, 0)}) {
        const QColor c = image.pixelColor(p);
        QVERIFY2(c.alpha() > 0x40 && c.alpha() <= 0x60, qPrintable(QString::number(c.alpha())));
        QCOMPARE(c.red(), 255);
    }
    QCOMPARE(qAlpha(image.pixel(20, 2)), 0x60);
    // Inside and in the corners nothing is drawn.
    for (const QPoint &p : {QPoint(20, 20), QPoint(20, 10), QPoint(0, 0), QPoint(39, 39)})
        QCOMPARE(qAlpha(image.pixel(p)), 0);
}

UPGRADER_TEST_MAIN(TestCircle)
#include "tst_circle.moc"
