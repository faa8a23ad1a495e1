#include "ui/flowpresentation.h"

#include "flow/upgradeflow.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "worker/deviceworker.h"

#include <QObject>
#include <QTimer>

namespace {

// What the window shows for the flow, one instance per window (its child). The status line keeps
// its layers (see StatusLayers); the install button and the progress bar keep what the current
// step wants, so that the step's presentation comes back when a device problem clears or a click
// starts no download.
class FlowPresentation : public QObject
{
    Q_OBJECT

public:
    // The window's one instance, created as the window's child on first use.
    static FlowPresentation *of(MainWindow *window)
    {
        auto *found = window->findChild<FlowPresentation *>(QString(), Qt::FindDirectChildrenOnly);
        return found ? found : new FlowPresentation(window);
    }

    // The step's status, shown unless a layer above it holds.
    void showStep(const StatusText &status)
    {
        layers.step = status;
        layers.stepIsNoDevice = false;
        refresh();
    }
    // The step has no device: the start-up problem if one is set, else the "no device" hint.
    void showNoDevice()
    {
        layers.stepIsNoDevice = true;
        refresh();
    }
    void setDeviceProblem(DeviceProblem problem)
    {
        layers.deviceProblem = problem;
        refresh();
    }
    void setStartupProblem(StartupProblem problem)
    {
        layers.startupProblem = problem;
        refresh();
    }
    void setClosingAfterWrite()
    {
        layers.closingAfterWrite = true;
        refresh();
    }

    // Enables or disables the install button for the step.
    void setButtonEnabled(bool enabled)
    {
        stepEnablesButton = enabled;
        if (enabled)
            window->enableDownload();
        else
            window->disableDownload();
    }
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
    void restoreStepUnlessDownloading()
    {
        if (downloading)
            return;
        if (window->downloadMode != stepEnablesButton)
            setButtonEnabled(stepEnablesButton);
        // An enabled button is never covered.
        if (window->progressBar)
            window->progressBar->setVisible(stepShowsBar && !window->downloadMode);
        refresh();
    }

private:
    explicit FlowPresentation(MainWindow *window) : QObject(window), window(window)
    {
        setObjectName(QStringLiteral("flowPresentation"));
    }

    void refresh()
    {
        const StatusText shown = shownStatus(layers);
        showStatus(window->statusLabel, labelText(window->context.settings, shown.labelId),
                   shown.values);
    }

    MainWindow *window;
    StatusLayers layers;
    bool stepEnablesButton = false;
    bool stepShowsBar = false;
    bool downloading = false;
};

} // namespace

void connectPresentation(UpgradeFlow *flow, MainWindow *window)
{
    // Every reaction has the window's presentation as its context: a destroyed window takes its
    // reactions with it.
    FlowPresentation *const step = FlowPresentation::of(window);
    const auto react = [flow, step](auto signal, auto reaction) {
        QObject::connect(flow, signal, step, reaction, Qt::DirectConnection);
    };
    const auto stopBar = [window](bool hide) {
        window->progressBar->autoTimer->stop();
        if (hide)
            window->progressBar->hide();
    };

    react(&UpgradeFlow::sig_UpgradeImpossible, [step] { step->setButtonEnabled(false); });
    react(&UpgradeFlow::sig_UpgradePossible, [step] {
        step->beginStep(false);
        step->setButtonEnabled(true);
    });
    react(&UpgradeFlow::sig_DeviceConnected, [flow, step] {
        step->beginStep(false);
        step->showStep(deviceConnectedStatus(flow->deviceInfo));
    });
    react(&UpgradeFlow::sig_DifferingRevision,
          [flow, step] { step->showStep(revisionStatus(flow->deviceInfo)); });
    react(&UpgradeFlow::sig_UpgradeImpossible, [window, step] {
        step->beginStep(false);
        step->showNoDevice();
        // The bar is hidden while its timer may still run; it stops by itself.
        window->progressBar->setFormat(QStringLiteral("This text should not be visible!"));
        window->progressBar->hide();
    });
    QObject::connect(window->installButton, &QPushButton::clicked, flow, &UpgradeFlow::do_download);
    // The flow answers a click that it accepts with sig_Downloading, within the click or soon
    // after it; once the events of the click are handled, a click without a download gives the
    // step's presentation back.
    react(&UpgradeFlow::sig_DoDownload, [step] {
        QTimer::singleShot(0, step, [step] { step->restoreStepUnlessDownloading(); });
    });
    react(&UpgradeFlow::sig_Downloading, [window, step] {
        step->beginDownload();
        // The bar covers the button, so the button must not stay enabled under it.
        step->setButtonEnabled(false);
        window->progressBar->startAutoProgress(QStringLiteral("Upgrading firmware"), 60);
    });
    react(&UpgradeFlow::sig_DeviceRestarting, [flow, step, stopBar] {
        step->beginStep(false);
        step->setButtonEnabled(false);
        stopBar(true);
        step->showStep(restartingStatus(flow->deviceInfo));
    });
    react(&UpgradeFlow::sig_DeviceNotBack, [step, stopBar] {
        step->beginStep(false);
        step->setButtonEnabled(false);
        stopBar(true);
        step->showStep(notBackStatus());
    });
    react(&UpgradeFlow::sig_DownloadFailed, [step, stopBar] {
        step->beginStep(false);
        stopBar(true);
        step->showStep(downloadFailedStatus());
    });
    react(&UpgradeFlow::sig_WriteInterrupted, [step, stopBar] {
        step->beginStep(false);
        stopBar(true);
        step->showStep(writeInterruptedStatus());
    });
    react(&UpgradeFlow::sig_ProgramFilesChanged, [step, stopBar] {
        step->beginStep(false);
        stopBar(true);
        step->showStep(programFilesChangedStatus());
    });
    react(&UpgradeFlow::sig_CheckNotCompleted, [flow, step, stopBar] {
        step->beginStep(false);
        stopBar(true);
        const bool noSpace = flow->checkProblem == int(ReadBackProblem::NoSpaceForFile);
        step->showStep(checkNotCompletedStatus(noSpace));
    });
    react(&UpgradeFlow::sig_UploadingVerifying, [window, step] {
        step->beginStep(true);
        window->progressBar->startAutoProgress(QStringLiteral("Uploading & verifying"), 0.5);
    });
    react(&UpgradeFlow::sig_FwMatches, [flow, window, step, stopBar] {
        step->beginStep(true);
        ProgressBar *bar = window->progressBar;
        stopBar(false);
        bar->setValue(bar->maximum());
        bar->setFormat(QStringLiteral("Done. Disconnect USB cable."));
        step->showStep(matchesStatus(flow->deviceInfo, window->context.desiredType,
                                     window->context.desiredRevision));
    });
    react(&UpgradeFlow::sig_FwDiffers, [flow, window, step, stopBar] {
        step->beginStep(false);
        step->showStep(checkFailedStatus(flow->deviceInfo, window->context.desiredRevision));
        ProgressBar *bar = window->progressBar;
        stopBar(false);
        bar->setValue(bar->minimum());
        bar->setFormat(QStringLiteral("FW differs"));
        bar->hide();
    });
    react(&UpgradeFlow::sig_Refused, [flow, window, step] {
        step->beginStep(false);
        if (const auto status = refusedStatus(flow->deviceInfo, window->context.desiredType))
            step->showStep(*status);
    });
    react(&UpgradeFlow::sig_DeviceProblem,
          [step](int problem) { step->setDeviceProblem(static_cast<DeviceProblem>(problem)); });
}

void showStartupProblem(MainWindow *window, StartupProblem problem)
{
    FlowPresentation::of(window)->setStartupProblem(problem);
}

void showClosingAfterWrite(MainWindow *window)
{
    FlowPresentation::of(window)->setClosingAfterWrite();
}

#include "flowpresentation.moc"
