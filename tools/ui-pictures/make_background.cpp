// Draws the main window's background picture: the front panel of a Velmora studio flash
// generator on a dark backdrop, with a light strip along the bottom for the status line.
//
// The committed software/resources/background.jpg was made with
//   cmake --build <build> --target update-background
// which runs
//   QT_QPA_PLATFORM=offscreen make_background software/resources/background.jpg
//
// The window lays its texts over this picture (design pixels, 665 x 517): light grey labels on
// the dark area at the left and top, the circle marker over the panel's left "MODEL" button at
// (298, 290), the install button at (207, 417, 250 x 40) and the black status line at (37, 483).

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTextStream>

#include <cmath>

namespace {

// Paints a fixed-size picture in layers and saves it as a JPEG. main loads two font families, then
// passes one painter through the draw functions from back to front: backdrop, panel, lettering,
// display, controls and strip. They share the painter's state, so each sets the pens, brushes and
// fonts it needs and must not leave a clip behind. Coordinates are picture pixels with y growing
// downwards. Most details have absolute positions, so moving the panel rectangle alone would leave
// them where they are.
constexpr int width = 665;
constexpr int height = 517;
constexpr int stripTop = 470;               // light strip behind the status line
// The half-pixel origin puts a one-pixel outline exactly on a pixel row or column: a stroke
// centred on y = 150.5 covers 150 to 151. On whole coordinates antialiasing would spread it over
// two rows.
const QRectF panel(268.5, 150.5, 370, 212); // the generator's front panel
// The other three buttons are placed relative to this point, so the row moves with it.
const QPointF modelButton(298, 290);        // under the window's circle marker

// A file that cannot be loaded yields an empty family list, and the fallback name is used instead
// of reporting an error. The font database needs the application object, so this must not run
// before main has created it.
QString fontFamily(const QString &path, const QString &fallback)
{
    const QStringList families =
        QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
    return families.isEmpty() ? fallback : families.first();
}

// The size is in pixels, not points, so the lettering keeps its proportion to the picture whatever
// the screen's resolution. Hinting is turned down so that glyphs keep their drawn shapes at these
// small sizes.
QFont font(const QString &family, double pixelSize, int weight = QFont::Normal,
           double letterSpacing = 0)
{
    QFont f(family);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void drawBackdrop(QPainter &p)
{
    // Studio backdrop: charcoal with a soft light from the upper right.
    QLinearGradient base(0, 0, 0, stripTop);
    base.setColorAt(0, QColor(34, 36, 40));
    base.setColorAt(1, QColor(18, 19, 22));
    p.fillRect(QRect(0, 0, width, stripTop), base);

    // The stops fade by alpha to full transparency at radius 330, and the last stop continues
    // beyond it, so filling the whole backdrop leaves no visible edge around the light.
    QRadialGradient glow(QPointF(470, 250), 330);
    glow.setColorAt(0, QColor(90, 96, 108, 90));
    glow.setColorAt(0.6, QColor(60, 64, 72, 30));
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, 0, width, stripTop), glow);
}

void drawStrip(QPainter &p)
{
    QLinearGradient strip(0, stripTop, 0, height);
    strip.setColorAt(0, QColor(236, 237, 239));
    strip.setColorAt(1, QColor(214, 216, 220));
    p.fillRect(QRect(0, stripTop, width, height - stripTop), strip);
    // A dark row directly above a white one makes the strip's upper border look like a raised
    // edge. Both go over the gradient, so they have to follow it.
    p.fillRect(QRect(0, stripTop, width, 1), QColor(150, 152, 158));
    p.fillRect(QRect(0, stripTop + 1, width, 1), QColor(255, 255, 255));
}

// The gradient's centre lies up and to the left of the head's centre, which makes the light seem
// to come from there. The slot is drawn last, slightly tilted.
void drawScrew(QPainter &p, const QPointF &centre)
{
    QRadialGradient head(centre - QPointF(1.5, 1.5), 5);
    head.setColorAt(0, QColor(235, 236, 238));
    head.setColorAt(1, QColor(120, 124, 130));
    p.setPen(QPen(QColor(70, 72, 78), 0.8));
    p.setBrush(head);
    p.drawEllipse(centre, 4.2, 4.2);
    p.setPen(QPen(QColor(70, 72, 78), 1.2));
    p.drawLine(centre + QPointF(-2.6, 1.2), centre + QPointF(2.6, -1.2));
}

void drawPanel(QPainter &p)
{
    // Shadow under the unit.
    for (int i = 0; i < 12; ++i) {
        // Twelve faint layers, each a pixel larger on every side and all shifted 4 right and 8
        // down, build a soft edge. Where all overlap, the opacity adds up to about 49 %, since 1 -
        // (1 - 14/255)^12 is about 0.49. The radius grows with i to keep the corners parallel.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawRoundedRect(panel.adjusted(-i + 4, -i + 8, i + 4, i + 8), 16 + i, 16 + i);
    }

    // Housing: dark anodised frame.
    const QRectF housing = panel.adjusted(-7, -7, 7, 7);
    QLinearGradient frame(0, housing.top(), 0, housing.bottom());
    frame.setColorAt(0, QColor(92, 96, 104));
    frame.setColorAt(0.5, QColor(58, 61, 67));
    frame.setColorAt(1, QColor(38, 40, 45));
    p.setPen(QPen(QColor(20, 21, 24), 1));
    p.setBrush(frame);
    p.drawRoundedRect(housing, 20, 20);

    // Face plate: brushed aluminium.
    QLinearGradient face(0, panel.top(), 0, panel.bottom());
    face.setColorAt(0, QColor(214, 217, 222));
    face.setColorAt(0.45, QColor(188, 192, 198));
    face.setColorAt(1, QColor(160, 164, 171));
    p.setPen(QPen(QColor(110, 114, 121), 1));
    p.setBrush(face);
    p.drawRoundedRect(panel, 14, 14);

    // Brushing: fine horizontal lines of slightly varying brightness.
    p.save();
    // The clip keeps the lines and the sheen off the rounded corners and the one-pixel outline.
    // The restore further down is essential: with this clip still active, the strip drawn later
    // would not appear at all.
    QPainterPath clip;
    clip.addRoundedRect(panel.adjusted(1, 1, -1, -1), 13, 13);
    p.setClipPath(clip);
    for (int y = int(panel.top()); y < int(panel.bottom()); ++y) {
        // The product of two sines gives an irregular but repeatable pattern from -18 to 18.
        // Positive values become white at that alpha, negative ones black at half of it: -10 gives
        // alpha 5. The picture therefore comes out the same on each run with the same fonts.
        const int shade = int(18 * std::sin(y * 1.7) * std::sin(y * 0.31));
        p.setPen(QPen(shade > 0 ? QColor(255, 255, 255, shade) : QColor(0, 0, 0, -shade / 2), 1));
        // Adding 0.5 centres the line on its pixel row, so neighbouring rows do not blend.
        p.drawLine(QPointF(panel.left(), y + 0.5), QPointF(panel.right(), y + 0.5));
    }
    // Sheen across the upper half.
    QLinearGradient sheen(panel.topLeft(), QPointF(panel.left() + 220, panel.bottom()));
    // Transparent from the halfway stop onwards, so the lower right of the plate keeps its plain
    // brushing.
    sheen.setColorAt(0, QColor(255, 255, 255, 70));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    p.fillRect(panel, sheen);
    p.restore();

    // Top highlight of the bevel.
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(panel.adjusted(1, 1, -1, -1), 13, 13);

    for (const QPointF &corner :
         {panel.topLeft() + QPointF(12, 12), panel.topRight() + QPointF(-12, 12),
          panel.bottomLeft() + QPointF(12, -12), panel.bottomRight() + QPointF(-12, -12)})
        drawScrew(p, corner);
}

// Text given a point starts there with its baseline on y, while text given a rectangle is aligned
// inside it. The two right-hand boxes both end at x = 620, which keeps the model name and the line
// below it flush.
void drawBrand(QPainter &p, const QString &regular, const QString &bold)
{
    p.setPen(QColor(40, 42, 48));
    p.setFont(font(bold, 21, QFont::Bold, 3.5));
    p.drawText(QPointF(284, 186), QStringLiteral("VELMORA"));
    p.fillRect(QRectF(284, 192, 26, 2.5), QColor(196, 36, 36));
    p.setPen(QColor(70, 73, 80));
    p.setFont(font(regular, 9, QFont::Normal, 1.6));
    p.drawText(QPointF(316, 195), QStringLiteral("STUDIO FLASH GENERATOR"));

    p.setPen(QColor(40, 42, 48));
    p.setFont(font(bold, 17, QFont::Bold, 1));
    p.drawText(QRectF(480, 168, 140, 22), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("K20"));
    p.setPen(QColor(196, 36, 36));
    p.setFont(font(bold, 9, QFont::Bold, 1.5));
    p.drawText(QRectF(480, 188, 140, 12), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("1600 Ws  PLUS"));
}

void drawDisplay(QPainter &p, const QString &regular, const QString &bold)
{
    const QRectF bezel(282, 210, 170, 56);
    p.setPen(QPen(QColor(60, 62, 68), 1));
    p.setBrush(QColor(34, 36, 40));
    p.drawRoundedRect(bezel, 6, 6);

    // Six pixels inside the bezel, giving an area of 158 x 44 at (288, 216). The texts are placed
    // from its edges, so they follow when the bezel moves.
    const QRectF lcd = bezel.adjusted(6, 6, -6, -6);
    QLinearGradient glass(0, lcd.top(), 0, lcd.bottom());
    glass.setColorAt(0, QColor(22, 46, 64));
    glass.setColorAt(1, QColor(10, 24, 36));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRoundedRect(lcd, 3, 3);

    p.setPen(QColor(120, 210, 255));
    p.setFont(font(bold, 25, QFont::Bold, 1));
    p.drawText(QRectF(lcd.left() + 8, lcd.top(), 90, lcd.height()),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("10.0"));
    p.setFont(font(regular, 9, QFont::Normal, 0.8));
    p.setPen(QColor(120, 210, 255, 200));
    p.drawText(QRectF(lcd.right() - 64, lcd.top() + 6, 58, 12), Qt::AlignRight,
               QStringLiteral("F-STOP"));
    p.drawText(QRectF(lcd.right() - 64, lcd.top() + 26, 58, 12), Qt::AlignRight,
               QStringLiteral("CH 1  A"));

    // Reflection on the glass.
    QLinearGradient reflection(lcd.topLeft(), lcd.bottomLeft());
    reflection.setColorAt(0, QColor(255, 255, 255, 40));
    reflection.setColorAt(0.5, QColor(255, 255, 255, 0));
    p.setBrush(reflection);
    p.drawRoundedRect(lcd, 3, 3);
}

void drawButton(QPainter &p, const QPointF &centre, const QString &label, const QString &family,
                bool accent = false)
{
    // Recessed collar, then a domed rubber cap.
    p.setPen(Qt::NoPen);
    // The solid part of the gradient ends at 0.75 of 17, or 12.75 pixels, just outside the cap's
    // 12.5. Only the fading ring therefore stays visible around the cap, which has to be drawn
    // second.
    QRadialGradient collar(centre, 17);
    collar.setColorAt(0.75, QColor(70, 72, 78));
    collar.setColorAt(1, QColor(150, 154, 160, 0));
    p.setBrush(collar);
    p.drawEllipse(centre, 17, 17);

    QRadialGradient cap(centre - QPointF(4, 5), 16);
    // The accent only brightens the middle of the cap; the shape and label stay the same.
    cap.setColorAt(0, accent ? QColor(110, 112, 118) : QColor(96, 99, 106));
    cap.setColorAt(1, QColor(28, 29, 33));
    p.setPen(QPen(QColor(18, 18, 20), 1));
    p.setBrush(cap);
    p.drawEllipse(centre, 12.5, 12.5);
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This runs
    // from 40 to 140 degrees, a highlight along the top.
    p.drawArc(QRectF(centre - QPointF(9, 9), QSizeF(18, 18)), 40 * 16, 100 * 16);

    p.setPen(QColor(45, 47, 53));
    p.setFont(font(family, 9, QFont::Bold, 0.8));
    p.drawText(QRectF(centre.x() - 30, centre.y() + 22, 60, 12), Qt::AlignCenter, label);
}

// Halo and lens both derive from the one colour passed in: the halo varies only its alpha, the
// lens goes from a lighter to a darker shade. The label starts 8 pixels right of the centre, so
// neighbouring lamps need room for it.
void drawLed(QPainter &p, const QPointF &centre, const QColor &colour, const QString &label,
             const QString &family)
{
    QRadialGradient halo(centre, 9);
    halo.setColorAt(0, QColor(colour.red(), colour.green(), colour.blue(), 120));
    halo.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, 9, 9);
    QRadialGradient lens(centre - QPointF(1, 1), 4);
    lens.setColorAt(0, colour.lighter(160));
    lens.setColorAt(1, colour.darker(130));
    p.setPen(QPen(QColor(40, 40, 44), 0.8));
    p.setBrush(lens);
    p.drawEllipse(centre, 3.6, 3.6);
    p.setPen(QColor(45, 47, 53));
    p.setFont(font(family, 8, QFont::Bold, 0.8));
    p.drawText(QPointF(centre.x() + 8, centre.y() + 3), label);
}

void drawDial(QPainter &p, const QPointF &centre, const QString &family)
{
    // Scale marks around the power dial.
    p.setPen(QPen(QColor(55, 57, 63), 1.2));
    for (int i = 0; i <= 10; ++i) {
        // The scale sweeps 270 degrees clockwise: i = 0 is 225 degrees (lower left), i = 5 is 90
        // (straight up) and i = 10 is -45 (lower right). The sine is negated because y grows
        // downwards. Marks 0, 5 and 10 are the longer ones.
        const double angle = (225 - i * 27) * M_PI / 180;
        const QPointF dir(std::cos(angle), -std::sin(angle));
        p.drawLine(centre + dir * 41, centre + dir * (i % 5 == 0 ? 48 : 45));
    }
    p.setFont(font(family, 8, QFont::Bold, 0.5));
    p.drawText(QRectF(centre.x() - 52, centre.y() + 34, 20, 10), Qt::AlignCenter,
               QStringLiteral("MIN"));
    p.drawText(QRectF(centre.x() + 32, centre.y() + 34, 20, 10), Qt::AlignCenter,
               QStringLiteral("MAX"));

    // Knob body with a knurled rim.
    QRadialGradient body(centre + QPointF(-8, -10), 46);
    body.setColorAt(0, QColor(84, 87, 94));
    body.setColorAt(1, QColor(18, 19, 22));
    p.setPen(QPen(QColor(12, 12, 14), 1));
    p.setBrush(body);
    p.drawEllipse(centre, 36, 36);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
    // Sixty strokes at 6-degree steps close the full circle. They lie between radius 31 and 35,
    // inside the body's 36 and outside the top's 27, so the top does not hide them.
    for (int i = 0; i < 60; ++i) {
        const double angle = i * 6 * M_PI / 180;
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.drawLine(centre + dir * 31, centre + dir * 35);
    }
    QRadialGradient top(centre + QPointF(-6, -8), 30);
    top.setColorAt(0, QColor(150, 154, 162));
    top.setColorAt(0.7, QColor(96, 99, 106));
    top.setColorAt(1, QColor(64, 66, 72));
    p.setPen(QPen(QColor(30, 31, 35), 1));
    p.setBrush(top);
    p.drawEllipse(centre, 27, 27);
    // Pointer at about two thirds.
    const double angle = (225 - 7 * 27) * M_PI / 180;
    const QPointF dir(std::cos(angle), -std::sin(angle));
    p.setPen(QPen(QColor(220, 50, 50), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + dir * 12, centre + dir * 24);

    p.setPen(QColor(45, 47, 53));
    p.setFont(font(family, 9, QFont::Bold, 1.2));
    p.drawText(QRectF(centre.x() - 40, centre.y() + 50, 80, 12), Qt::AlignCenter,
               QStringLiteral("POWER"));
}

void drawSocket(QPainter &p, const QPointF &centre, const QString &label, const QString &family)
{
    QRadialGradient nut(centre - QPointF(2, 2), 10);
    nut.setColorAt(0, QColor(230, 232, 235));
    nut.setColorAt(1, QColor(120, 124, 130));
    p.setPen(QPen(QColor(70, 72, 78), 1));
    p.setBrush(nut);
    p.drawEllipse(centre, 8.5, 8.5);
    // Only the brush changes here; the bore keeps the nut's outline pen.
    p.setBrush(QColor(16, 16, 18));
    p.drawEllipse(centre, 3.5, 3.5);
    p.setPen(QColor(45, 47, 53));
    p.setFont(font(family, 8, QFont::Bold, 0.8));
    p.drawText(QRectF(centre.x() - 25, centre.y() + 12, 50, 10), Qt::AlignCenter, label);
}

void drawControls(QPainter &p, const QString &bold)
{
    drawButton(p, modelButton, QStringLiteral("MODEL"), bold);
    drawButton(p, modelButton + QPointF(52, 0), QStringLiteral("TEST"), bold, true);
    drawButton(p, modelButton + QPointF(104, 0), QStringLiteral("MODE"), bold);
    drawButton(p, modelButton + QPointF(156, 0), QStringLiteral("SET"), bold);

    drawDial(p, QPointF(560, 252), bold);

    drawLed(p, QPointF(292, 340), QColor(60, 220, 90), QStringLiteral("READY"), bold);
    drawLed(p, QPointF(352, 340), QColor(255, 170, 40), QStringLiteral("CHARGE"), bold);
    drawLed(p, QPointF(418, 340), QColor(90, 160, 255), QStringLiteral("USB"), bold);
    drawSocket(p, QPointF(604, 328), QStringLiteral("SYNC"), bold);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // Accepts the output path alone or with both fonts; a single font path is refused. Qt removes
    // its own options, such as -platform, from this list beforehand.
    if (arguments.size() < 2 || arguments.size() == 3 || arguments.size() > 4) {
        QTextStream(stderr) << "Usage: make_background <output.jpg> [<regular.otf> <bold.otf>]\n";
        return 2;
    }
    const QString fontDir = QStringLiteral("/usr/share/fonts/truetype/liberation2/");
    const QString regularPath = arguments.size() == 4
                                    ? arguments[2]
                                    : fontDir + QStringLiteral("LiberationSans-Regular.ttf");
    const QString boldPath =
        arguments.size() == 4 ? arguments[3] : fontDir + QStringLiteral("LiberationSans-Bold.ttf");
    const QString regular = fontFamily(regularPath, QStringLiteral("Sans"));
    // If the bold file cannot be loaded, the regular family is used and the weight set in font
    // still asks for bold.
    const QString bold = fontFamily(boldPath, regular);

    // A new QImage has undefined contents. Backdrop and strip together must therefore cover all
    // 517 rows, 470 and 47, or stray pixels would show.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    drawBackdrop(painter);
    drawPanel(painter);
    drawBrand(painter, regular, bold);
    drawDisplay(painter, regular, bold);
    drawControls(painter, bold);
    drawStrip(painter);
    // Painting has to be finished before the image is saved.
    painter.end();

    // JPEG at quality 92. The format name is given explicitly, so the path's extension does not
    // decide it.
    if (!image.save(arguments[1], "JPG", 92)) {
        QTextStream(stderr) << "Cannot write " << arguments[1] << '\n';
        return 1;
    }
    return 0;
}
