#include "ui/windowwidgets.h"

#include "identity/productinfo.h"
#include "ui/circle.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/windowdesign.h"

#include <QDebug>
#include <QFontMetrics>
#include <QLabel>

namespace {

const char whiteLabelStyle[] =
    "QLabel { background-color : rgba(0,0,0,0%); color : rgba(175,175,175,100%); }";
const char blackLabelStyle[] = "QLabel { background-color : rgba(0,0,0,0%); color : black; }";

} // namespace

QLabel *createLabels(const GuiContext &context, QWidget *window, double scale, bool simulatorMode,
                     InstallButton *installButton)
{
    QLabel *statusLabel = nullptr;
    for (const LabelSettings &entry : context.settings.labels) {
        if (!entry.create) {
            if (entry.id == QLatin1String("8b2") && installButton) {
                installButton->setText(entry.text);
                continue;
            }
            if (!(entry.id == QLatin1String("sim_mode") && simulatorMode))
                continue;
        }
        if (entry.text.isEmpty())
            continue;

        auto *label = new QLabel(entry.text, window);
        label->setObjectName(QStringLiteral("GUI_") + entry.id);
        if (entry.id == QLatin1String("2")) {
            // The carried firmware's product name: catalogue text that may hold "<br>".
            label->setText(QString(entry.text)
                               .replace(QLatin1String("%1"), productLongName(context.desiredType)));
        } else if (entry.id == QLatin1String("4")) {
            label->setText(
                QString(entry.text).replace(QLatin1String("%1"), context.desiredRevision));
        }

        const bool versionLabel =
            entry.id == QLatin1String("4") || entry.id == QLatin1String("4_hdr");
        if (entry.id == QLatin1String("2") || entry.id == QLatin1String("3"))
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        else if (versionLabel)
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);

        const bool statusLine = entry.id == QLatin1String("status_noDev");
        if (statusLine) {
            statusLabel = label;
            label->setAccessibleName(QStringLiteral("Status"));
        }
        // Labels are drawn over the picture and over each other; clicks go to what lies below.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

        if (!entry.font.isEmpty())
            label->setFont(QFont(entry.font));
        if (entry.size > 0) {
            QFont font = label->font();
            font.setPixelSize(int(entry.size * fontPixelFactor()));
            label->setFont(font);
        }

        const QFontMetrics metrics(label->font());
        const QString shown = label->text();
        int width = metrics.horizontalAdvance(shown);
        int height = (shown.count(QLatin1Char('\n')) + 1) * metrics.height();
        if (versionLabel) {
            width = scaledPixels(design::versionLabelWidth, scale);
            qInfo() << "Overriding width to " << width << "for text:" << entry.text;
        }
        // Rich-text spans may have larger fonts than the label's: the label is at least as high
        // as the text it lays out.
        height = qMax(height, label->heightForWidth(width));
        label->resize(width, height);

        label->setStyleSheet(QString::fromLatin1(entry.white ? whiteLabelStyle : blackLabelStyle));
        if (entry.x > 0 && entry.y > 0) {
            label->move(nearestPixel(entry.x * scale), nearestPixel(entry.y * scale));
            // The status line's texts change with the flow and may take two lines: it reaches
            // to the window's right and bottom edges instead of fitting its first text.
            if (statusLine)
                label->resize(window->width() - label->x(), window->height() - label->y());
        }
        // The width of the whole text source may reach past the window's right edge, where
        // nothing is shown.
        if (label->x() + label->width() > window->width())
            label->resize(window->width() - label->x(), label->height());
        label->show();
    }
    return statusLabel;
}

void createCircles(const QVector<CircleSettings> &circles, QWidget *window, double scale)
{
    for (CircleSettings circle : circles) {
        circle.x = nearestPixel(circle.x * scale);
        circle.y = nearestPixel(circle.y * scale);
        circle.radius = int(circle.radius * scale);
        circle.penWidth = int(circle.penWidth * scale);
        auto *widget =
            new Circle(circle.x, circle.y, circle.radius, circle.penWidth, circle.color, window);
        widget->setObjectName(circle.name);
        // A marker drawn on top of everything; clicks go to what lies below.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->show();
    }
}
