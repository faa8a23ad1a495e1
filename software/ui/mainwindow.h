#pragma once

#include "ui/windowdesign.h"

#include <QMainWindow>

class QLabel;
class InstallButton;
class ProgressBar;
struct GuiContext;

// The one window: a fixed-size picture with labels, a status line, the install button, the
// progress bar that covers it during a transfer, and circle markers, all built from the settings
// of the context, which must outlive the window. It is shown while it is built.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // simulatorMode shows the simulator's label; logicalDpi is the desktop's logical DPI that
    // the window is scaled for, 0 for the screen's.
    MainWindow(const GuiContext &context, bool simulatorMode, double logicalDpi = 0.0,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Sizes and places the window, the install button and the (hidden) progress bar.
    void applyGeometry();

    const GuiContext &context() const { return guiContext; }
    double scale() const { return windowScale; }
    bool downloadMode() const { return download; }
    // The status line; none when the settings do not create one.
    QLabel *statusLabel() const { return status; }
    InstallButton *installButton() const { return button; }
    ProgressBar *progressBar() const { return bar; }

signals:
    void finished();
    void downloadModeChanged();

public slots:
    void enableDownload();
    void disableDownload();
    void toggleDownload();
    void updateDownloadMode();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setDownloadMode(bool enabled);

    const GuiContext &guiContext;
    const double windowScale;
    bool download = false;
    QLabel *status = nullptr;
    InstallButton *button = nullptr;
    ProgressBar *bar = nullptr;
};

// Builds the whole window from the settings. A settings file without a "status_noDev" text ends
// the program with a fatal message: there would be no status line.
MainWindow *createMainWindow(const GuiContext &context, QWidget *parent, bool simulatorMode,
                             double logicalDpi = 0.0);
