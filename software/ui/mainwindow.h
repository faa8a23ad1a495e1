#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QVector>

class QLabel;
class InstallButton;
class ProgressBar;
struct CircleSettings;
struct GuiContext;

// Design of the window, in the background picture's pixels.
namespace design {
constexpr int windowWidth = 665;
constexpr int windowHeight = 517;
constexpr int downwardOffset = 50; // below the screen's centre
constexpr int buttonLeft = 207;
constexpr int buttonTop = 417;
constexpr int buttonWidth = 250;
constexpr int buttonHeight = 40;
constexpr int versionLabelWidth = 228; // labels "4" and "4_hdr"
} // namespace design

// The one window: a fixed-size picture with labels, a status line, the install button, the
// progress bar that covers it during a transfer, and circle markers.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(const GuiContext &context, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Sizes and places the window, the install button and the (hidden) progress bar.
    void applyGeometry();

    const GuiContext &context;
    QLabel *statusLabel = nullptr;
    bool downloadMode = false;
    double scale = 1.0;
    InstallButton *installButton = nullptr;
    ProgressBar *progressBar = nullptr;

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
};

// Builds the whole window from the settings. A settings file without a "status_noDev" text ends
// the program with a fatal message: there would be no status line.
MainWindow *createMainWindow(const GuiContext &context, QWidget *parent, bool simulatorMode);

void createLabels(const GuiContext &context, MainWindow *window, bool simulatorMode);
void createCircles(const QVector<CircleSettings> &circles, MainWindow *window);

// The window's scale: the desktop's logical horizontal DPI, rounded to a whole number as for
// widgets, over 96 (1.0 on macOS).
double displayScale();
// Tests set the logical DPI that displayScale uses; 0 goes back to the screen's.
void overrideLogicalDpi(double dpi);

// The factor from a label's "size" to a font pixel size; computed on first use.
double fontPixelFactor();
