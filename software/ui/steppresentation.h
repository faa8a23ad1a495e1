#pragma once

#include "dfu/deviceproblem.h"
#include "ui/presentation.h"

#include <QObject>
#include <QString>
#include <QStringList>

class MainWindow;

// What the status line, the install button and the progress bar show, kept by layer: the flow's
// current step; over it, a problem with the device the tool sees; in place of the step's "no
// device" hint, a problem found at start-up; over everything, the closing notice. Keeping the
// step apart lets it come back when a device problem clears or a click starts no download.
class StepPresentation : public QObject
{
    Q_OBJECT

public:
    // The window's one instance, created as the window's child on first use.
    static StepPresentation *of(MainWindow *window);

    // The step's status: a label text with its %1, %2 values.
    void showStep(const QString &templateText, const QStringList &values = QStringList());
    // The step has no device: the start-up problem if one is set, else the "no device" hint.
    void showNoDevice();

    void setDeviceProblem(DeviceProblem problem);
    void setStartupProblem(StartupProblem problem);
    void setClosingAfterWrite();

    // Enables or disables the install button for the step.
    void setButtonEnabled(bool enabled);
    // A new step of the flow begins, with or without the progress bar; a download runs from the
    // flow's report of it until the next step.
    void beginStep(bool showsBar)
    {
        stepShowsBar = showsBar;
        downloading = false;
    }
    void beginDownload()
    {
        stepShowsBar = true;
        downloading = true;
    }

    // After a click: when no download followed, the step's presentation comes back (a button
    // enabled by hand is disabled again, a bar hidden by it is shown again).
    void restoreStepUnlessDownloading();

private:
    explicit StepPresentation(MainWindow *window);
    void refresh();

    MainWindow *window;
    QString stepTemplate;
    QStringList stepValues;
    bool stepIsNoDevice = true; // the window starts with the "no device" hint
    DeviceProblem deviceProblem = DeviceProblem::None;
    StartupProblem startupProblem = StartupProblem::None;
    bool closingAfterWrite = false;
    bool stepEnablesButton = false;
    bool stepShowsBar = false;
    bool downloading = false;
};
