#include "ui/flowpresentation.h"

#include "flow/upgradeflow.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "ui/statusline.h"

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

    // The device that the flow took last: the one its steps are about.
    const DeviceInfo &device() const { return shownDevice; }
    void setDevice(const DeviceInfo &device) { shownDevice = device; }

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
        if (window->downloadMode() != stepEnablesButton)
            setButtonEnabled(stepEnablesButton);
        // An enabled button is never covered.
        if (ProgressBar *bar = window->progressBar())
            bar->setVisible(stepShowsBar && !window->downloadMode());
        refresh();
    }

private:
    explicit FlowPresentation(MainWindow *window) : QObject(window), window(window)
    {
        setObjectName(QStringLiteral("flowPresentation"));
    }

    void refresh()
    {
        const StatusText shown = statusForLayers(layers);
        writeStatusText(window->statusLabel(), labelText(window->context().settings, shown.labelId),
                        shown.values);
    }

    MainWindow *window;
    DeviceInfo shownDevice;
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
    ProgressBar *const bar = window->progressBar();
    const GuiContext *const context = &window->context();
    const auto stopBar = [bar](bool hide) {
        bar->stopAutoProgress();
        if (hide)
            bar->hide();
    };

    react(&UpgradeFlow::sig_UpgradeImpossible, [bar, step] {
        step->setButtonEnabled(false);
        step->beginStep(false);
        step->showNoDevice();
        // The bar is hidden while its timer may still run; it stops by itself.
        bar->setFormat(QStringLiteral("This text should not be visible!"));
        bar->hide();
    });
    react(&UpgradeFlow::sig_UpgradePossible, [step] {
        step->beginStep(false);
        step->setButtonEnabled(true);
    });
    react(&UpgradeFlow::sig_DeviceConnected, [step](const DeviceInfo &device) {
        step->setDevice(device);
        step->beginStep(false);
        step->showStep(deviceConnectedStatus(device));
    });
    react(&UpgradeFlow::sig_DifferingRevision,
          [step] { step->showStep(revisionStatus(step->device())); });
    QObject::connect(window->installButton(), &QPushButton::clicked, flow,
                     &UpgradeFlow::do_download);
    // The flow answers a click that it accepts with sig_Downloading, within the click or soon
    // after it; once the events of the click are handled, a click without a download gives the
    // step's presentation back.
    react(&UpgradeFlow::sig_DoDownload, [step] {
        QTimer::singleShot(0, step, [step] { step->restoreStepUnlessDownloading(); });
    });
    react(&UpgradeFlow::sig_Downloading, [bar, step] {
        step->beginDownload();
        // The bar covers the button, so the button must not stay enabled under it.
        step->setButtonEnabled(false);
        bar->startAutoProgress(QStringLiteral("Upgrading firmware"), 60);
    });
    react(&UpgradeFlow::sig_DeviceRestarting, [step, stopBar] {
        step->beginStep(false);
        step->setButtonEnabled(false);
        stopBar(true);
        step->showStep(restartingStatus(step->device()));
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
    react(&UpgradeFlow::sig_CheckNotCompleted, [step, stopBar](ReadBackProblem problem) {
        step->beginStep(false);
        stopBar(true);
        step->showStep(checkNotCompletedStatus(problem == ReadBackProblem::NoSpaceForFile));
    });
    react(&UpgradeFlow::sig_UploadingVerifying, [bar, step] {
        step->beginStep(true);
        bar->startAutoProgress(QStringLiteral("Uploading & verifying"), 0.5);
    });
    react(&UpgradeFlow::sig_FwMatches, [context, bar, step, stopBar] {
        step->beginStep(true);
        stopBar(false);
        bar->setValue(bar->maximum());
        bar->setFormat(QStringLiteral("Done. Disconnect USB cable."));
        step->showStep(
            matchesStatus(step->device(), context->desiredType, context->desiredRevision));
    });
    react(&UpgradeFlow::sig_FwDiffers, [context, bar, step, stopBar] {
        step->beginStep(false);
        step->showStep(checkFailedStatus(step->device(), context->desiredRevision));
        stopBar(false);
        bar->setValue(bar->minimum());
        bar->setFormat(QStringLiteral("FW differs"));
        bar->hide();
    });
    react(&UpgradeFlow::sig_Refused, [context, step] {
        step->beginStep(false);
        if (const auto status = refusedStatus(step->device(), context->desiredType))
            step->showStep(*status);
    });
    react(&UpgradeFlow::sig_DeviceProblem,
          [step](DeviceProblem problem) { step->setDeviceProblem(problem); });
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
