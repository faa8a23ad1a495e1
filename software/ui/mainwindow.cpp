#include "ui/mainwindow.h"

#include "base/platform.h"
#include "identity/productinfo.h"
#include "ui/circle.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/progressbar.h"

#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace {

double logicalDpiOverride = 0.0;

// Nearest integer, halves going up.
int nearest(double value)
{
    return int(std::floor(value + 0.5));
}

int scaled(int designPixels, double scale)
{
    return int(designPixels * scale);
}

const char backgroundStyle[] =
    "QMainWindow { border-image:url(\"://resources/background.jpg\") 0 0 0 0 stretch stretch; }";
const char whiteLabelStyle[] =
    "QLabel { background-color : rgba(0,0,0,0%); color : rgba(175,175,175,100%); }";
const char blackLabelStyle[] = "QLabel { background-color : rgba(0,0,0,0%); color : black; }";

} // namespace

double displayScale()
{
    if (compiledPlatform() == Platform::MacOS)
        return 1.0;
    const double dpi = logicalDpiOverride > 0.0
                           ? logicalDpiOverride
                           : QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    // The desktop's logical DPI is a whole number, as Qt reports it for every widget: a screen
    // of 95.8 logical DPI has the design size, not 0.2 % less.
    return qRound(dpi) / 96.0;
}

void overrideLogicalDpi(double dpi)
{
    logicalDpiOverride = dpi;
}

double fontPixelFactor()
{
    static double factor = 0.0;
    if (factor == 0.0) {
        factor = QGuiApplication::primaryScreen()->physicalDotsPerInch() / 110.0;
        if (compiledPlatform() == Platform::Windows)
            factor *= 1.3;
    }
    return factor;
}

MainWindow::MainWindow(const GuiContext &context, QWidget *parent)
    : QMainWindow(parent), context(context)
{
    auto *central = new QWidget(this);
    setStyleSheet(QString::fromLatin1(backgroundStyle));
    scale = displayScale();
    setCentralWidget(central);
    applyGeometry();
    downloadMode = false;
    emit downloadModeChanged();
    connect(this, &MainWindow::downloadModeChanged, this, &MainWindow::updateDownloadMode);
}

MainWindow::~MainWindow() = default;

void MainWindow::applyGeometry()
{
    setFixedSize(scaled(design::windowWidth, scale), scaled(design::windowHeight, scale));
    const QSize size(nearest(design::windowWidth * scale), nearest(design::windowHeight * scale));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen);
    setGeometry(centred.translated(0, nearest(design::downwardOffset * scale)));

    const QRect button(scaled(design::buttonLeft, scale), scaled(design::buttonTop, scale),
                       scaled(design::buttonWidth, scale), scaled(design::buttonHeight, scale));
    if (installButton)
        installButton->setGeometry(button);
    if (progressBar) {
        progressBar->setGeometry(button);
        progressBar->hide();
    }
}

void MainWindow::enableDownload()
{
    downloadMode = true;
    emit downloadModeChanged();
}

void MainWindow::disableDownload()
{
    downloadMode = false;
    emit downloadModeChanged();
}

void MainWindow::toggleDownload()
{
    downloadMode = !downloadMode;
    emit downloadModeChanged();
}

void MainWindow::updateDownloadMode()
{
    if (installButton) {
        qInfo() << "MainWindow downloadMode: setEnabled" << downloadMode;
        installButton->setEnabled(downloadMode);
    }
    // The bar takes the button's place; an enabled button must never be covered by it.
    if (downloadMode && progressBar)
        progressBar->hide();
    qInfo() << "Download " << (downloadMode ? "enabled" : "disabled");
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Only the key code counts: Shift+A is A.
    switch (event->key()) {
    case Qt::Key_Q:
    case Qt::Key_Escape:
        emit finished();
        break;
    case Qt::Key_A:
        toggleDownload();
        break;
    default:
        break;
    }
}

MainWindow *createMainWindow(const GuiContext &context, QWidget *parent, bool simulatorMode)
{
    static const char statusId[] = "status_noDev";
    if (labelText(context.settings, QString::fromLatin1(statusId)).isEmpty())
        qFatal("No message with id '%s' found, aborting", statusId);

    auto *window = new MainWindow(context, parent);
    window->installButton = new InstallButton(window);
    window->installButton->setAccessibleName(QStringLiteral("Install firmware"));
    QObject::connect(window->installButton, &QPushButton::clicked, window->installButton,
                     [] { qInfo() << "Install clicked"; });
    createLabels(context, window, simulatorMode);
    window->updateDownloadMode();
    window->progressBar = new ProgressBar(window);
    window->progressBar->setObjectName(QStringLiteral("progressBar"));
    window->progressBar->setAccessibleName(QStringLiteral("Upgrade progress"));
    window->applyGeometry();
    createCircles(context.settings.circles, window);
    return window;
}

void createLabels(const GuiContext &context, MainWindow *window, bool simulatorMode)
{
    window->show();
    const double scale = window->scale;
    for (const LabelSettings &entry : context.settings.labels) {
        if (!entry.create) {
            if (entry.id == QLatin1String("8b2") && window->installButton) {
                window->installButton->setText(entry.text);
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
            window->statusLabel = label;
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
        const int height = (shown.count(QLatin1Char('\n')) + 1) * metrics.height();
        if (versionLabel) {
            width = scaled(design::versionLabelWidth, scale);
            qInfo() << "Overriding width to " << width << "for text:" << entry.text;
        }
        label->resize(width, height);

        label->setStyleSheet(QString::fromLatin1(entry.white ? whiteLabelStyle : blackLabelStyle));
        if (entry.x > 0 && entry.y > 0) {
            label->move(nearest(entry.x * scale), nearest(entry.y * scale));
            // The status line's texts change with the flow and may take two lines: it reaches
            // to the window's right and bottom edges instead of fitting its first text.
            if (statusLine)
                label->resize(window->width() - label->x(), window->height() - label->y());
        }
        label->show();
    }
}

void createCircles(const QVector<CircleSettings> &circles, MainWindow *window)
{
    const double scale = window->scale;
    for (CircleSettings circle : circles) {
        circle.x = nearest(circle.x * scale);
        circle.y = nearest(circle.y * scale);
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
