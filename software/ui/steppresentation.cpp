/*
 * Keeps the layers of the window's presentation and draws the one that wins. Each setter for the
 * status line stores its layer and calls refresh(), which picks the text afresh from all layers,
 * so they may be set in any order. The button and the bar take another path: what the step wants
 * is stored, and restoreStepUnlessDownloading() puts it back after a click.
 */
#include "ui/steppresentation.h"

#include "ui/guisettings.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"

namespace {

// The settings label for the problem; nullptr lets refresh() go on to the next layer.
const char *deviceProblemId(DeviceProblem problem)
{
    switch (problem) {
    case DeviceProblem::None:
        return nullptr;
    case DeviceProblem::AccessDenied:
        return "status_noAccess";
    case DeviceProblem::Busy:
        return "status_busy";
    case DeviceProblem::MultipleDevices:
        return "status_multipleDevices";
    case DeviceProblem::ReadFailed:
        return "status_readFailed";
    case DeviceProblem::UnusableSerial:
        return "status_unusableSerial";
    }
    return nullptr;
}

const char *startupProblemId(StartupProblem problem)
{
    switch (problem) {
    case StartupProblem::None:
        return nullptr;
    case StartupProblem::NoWorkDirectory:
        return "status_noWorkDir";
    case StartupProblem::ToolCannotRun:
        return "status_toolCannotRun";
    case StartupProblem::FirmwareUnusable:
        return "status_firmwareUnusable";
    case StartupProblem::ToolNotAllowed:
        return "status_toolNotAllowed";
    }
    return nullptr;
}

} // namespace

StepPresentation::StepPresentation(MainWindow *window) : QObject(window), window(window)
{
    setObjectName(QStringLiteral("stepPresentation"));
}

StepPresentation *StepPresentation::of(MainWindow *window)
{
    // The empty name matches a child of this type whatever it is called; the constructor's parent
    // makes a new instance findable next time.
    auto *line = window->findChild<StepPresentation *>(QString(), Qt::FindDirectChildrenOnly);
    return line ? line : new StepPresentation(window);
}

void StepPresentation::showStep(const QString &templateText, const QStringList &values)
{
    stepTemplate = templateText;
    stepValues = values;
    // From here a stored start-up problem stays hidden until showNoDevice().
    stepIsNoDevice = false;
    refresh();
}

void StepPresentation::showNoDevice()
{
    stepIsNoDevice = true;
    refresh();
}

void StepPresentation::setDeviceProblem(DeviceProblem problem)
{
    deviceProblem = problem;
    refresh();
}

void StepPresentation::setStartupProblem(StartupProblem problem)
{
    startupProblem = problem;
    refresh();
}

void StepPresentation::setClosingAfterWrite()
{
    closingAfterWrite = true;
    refresh();
}

void StepPresentation::setButtonEnabled(bool enabled)
{
    // Stored apart from the window's own state, so that a later change there can be undone.
    stepEnablesButton = enabled;
    if (enabled)
        window->enableDownload();
    else
        window->disableDownload();
}

void StepPresentation::restoreStepUnlessDownloading()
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

void StepPresentation::refresh()
{
    const auto text = [this](const char *id) {
        return labelText(window->context.settings, QString::fromLatin1(id));
    };
    // The tests run from the strongest layer down. With a step set, AccessDenied gives
    // "status_noAccess"; once the problem is None again, the same call falls through to the stored
    // step text.
    if (closingAfterWrite) {
        showStatus(window->statusLabel, text("status_closingAfterWrite"));
        return;
    }
    if (const char *id = deviceProblemId(deviceProblem)) {
        showStatus(window->statusLabel, text(id));
        return;
    }
    if (!stepIsNoDevice) {
        showStatus(window->statusLabel, stepTemplate, stepValues);
        return;
    }
    const char *id = startupProblemId(startupProblem);
    showStatus(window->statusLabel, text(id ? id : "status_noDev"));
}
