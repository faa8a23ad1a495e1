/*
 * Builds the fixed-size main window and keeps its install button in step with one flag, download.
 * The button exists before the window is shown, the progress bar only afterwards, and both share
 * one rectangle, so the geometry is applied twice. The enable, disable and toggle slots go through
 * setDownloadMode, whose signal leads to updateDownloadMode, where button and bar are adjusted.
 * Keys either toggle the flag or emit finished; acting on that signal is left to its receiver.
 */
#include "ui/mainwindow.h"

#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/progressbar.h"
#include "ui/windowwidgets.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>

namespace {

const char backgroundStyle[] =
    "QMainWindow { border-image:url(\"://resources/background.jpg\") 0 0 0 0 stretch stretch; }";

} // namespace

MainWindow::MainWindow(const GuiContext &context, bool simulatorMode, double logicalDpi,
                       QWidget *parent)
    : QMainWindow(parent), guiContext(context), windowScale(displayScale(logicalDpi))
{
    setStyleSheet(QString::fromLatin1(backgroundStyle));
    setCentralWidget(new QWidget(this));
    // Neither button nor bar exists yet, so this call only sizes and places the window before it
    // is shown.
    applyGeometry();
    connect(this, &MainWindow::downloadModeChanged, this, &MainWindow::updateDownloadMode);

    button = new InstallButton(this);
    button->setAccessibleName(QStringLiteral("Install firmware"));
    connect(button, &QPushButton::clicked, button, [] { qInfo() << "Install clicked"; });
    // Labels are measured in the shown window.
    show();
    status = createLabels(context, this, windowScale, simulatorMode, button);
    // No signal has been emitted yet, so the button, which InstallButton creates enabled, is
    // brought in line with download = false here.
    updateDownloadMode();
    bar = new ProgressBar(this);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setAccessibleName(QStringLiteral("Upgrade progress"));
    applyGeometry();
    createCircles(context.settings.circles, this, windowScale);
}

MainWindow::~MainWindow() = default;

void MainWindow::applyGeometry()
{
    const double scale = windowScale;
    setFixedSize(scaledPixels(design::windowWidth, scale),
                 scaledPixels(design::windowHeight, scale));
    // The fixed size set above bounds what setGeometry can do, so this separately rounded size
    // mainly serves to centre the window.
    const QSize size(nearestPixel(design::windowWidth * scale),
                     nearestPixel(design::windowHeight * scale));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen);
    setGeometry(centred.translated(0, nearestPixel(design::downwardOffset * scale)));

    const QRect buttonRect(
        scaledPixels(design::buttonLeft, scale), scaledPixels(design::buttonTop, scale),
        scaledPixels(design::buttonWidth, scale), scaledPixels(design::buttonHeight, scale));
    if (button)
        button->setGeometry(buttonRect);
    if (bar) {
        bar->setGeometry(buttonRect);
        // Also hides a bar that is filling, without stopping its timer.
        bar->hide();
    }
}

void MainWindow::setDownloadMode(bool enabled)
{
    // The flag is set before the signal because updateDownloadMode reads it. The signal goes out
    // even for an unchanged value, which reapplies the button's state.
    download = enabled;
    emit downloadModeChanged();
}

void MainWindow::enableDownload()
{
    setDownloadMode(true);
}

void MainWindow::disableDownload()
{
    setDownloadMode(false);
}

void MainWindow::toggleDownload()
{
    setDownloadMode(!download);
}

void MainWindow::updateDownloadMode()
{
    if (button) {
        qInfo() << "MainWindow downloadMode: setEnabled" << download;
        button->setEnabled(download);
    }
    // The bar takes the button's place; an enabled button must never be covered by it.
    if (download && bar)
        bar->hide();
    qInfo() << "Download " << (download ? "enabled" : "disabled");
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

MainWindow *createMainWindow(const GuiContext &context, QWidget *parent, bool simulatorMode,
                             double logicalDpi)
{
    static const char statusId[] = "status_noDev";
    // Checked before construction because the constructor already shows the window; a missing
    // label and an empty text both end here.
    if (labelText(context.settings, QString::fromLatin1(statusId)).isEmpty())
        qFatal("No message with id '%s' found, aborting", statusId);
    return new MainWindow(context, simulatorMode, logicalDpi, parent);
}
