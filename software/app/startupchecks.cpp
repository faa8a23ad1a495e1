#include "app/startupchecks.h"

#include "dfu/dfucommand.h"
#include "dfu/dfurunner.h"
#include "dfu/selftest.h"
#include "dfu/simulatorsetup.h"
#include "identity/deviceinfo.h"
#include "identity/productinfo.h"
#include "payload/payload.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

void noteProblem(StartupReport &report, StartupProblem problem)
{
    if (report.problem == StartupProblem::None)
        report.problem = problem;
}

// Extracts the payload into the work directory (empty: none could be made); false, with the
// reason logged, when there is no usable work directory. The firmware is always extracted; the
// tool only when the payload carries it.
bool prepareWorkDirectory(const QString &workDirectory)
{
    const bool created = !workDirectory.isEmpty();
    QList<PayloadFile> files{FirmwareDfu, FirmwareBin};
    if (systemDfuTool.isEmpty())
        files << DfuTool;
    // Without a work directory this logs why it could not be made.
    const bool extracted = extractPayload(files, true);
    if (!created) {
        if (QDir::tempPath().isEmpty())
            qWarning() << "No work directory: the temporary folder"
                       << qEnvironmentVariable("TMPDIR")
                       << "does not exist - no device work is done";
        else
            qWarning() << "No work directory: cannot create"
                       << QDir::tempPath() + QStringLiteral("/upgrade_XXXXXX") << "-"
                       << workDirErrorString() << "- no device work is done";
        return false;
    }
    if (systemDfuTool.isEmpty())
        makeExecutable(dfuToolPath()); // a tool that cannot run shows in the self-test
    if (!extracted) {
        qWarning() << "No work directory: cannot extract the payload into" << workDirectory
                   << "- no device work is done";
        return false;
    }
    return true;
}

// The carried firmware's information, checked: without a valid block of a catalogue product
// there is nothing to offer.
bool firmwareUsable(const FW_Info &desired)
{
    if (!desired.valid) {
        qWarning() << "Carried firmware unusable: its information block is missing or invalid";
        return false;
    }
    if (!isCatalogueProduct(desired.product.type)) {
        qWarning() << "Carried firmware unusable: product type" << int(desired.product.type)
                   << "is not in the catalogue";
        return false;
    }
    return true;
}

} // namespace

StartupReport checkStartup(DfuRunner &runner, const QString &workDirectoryPath, bool useSimulator)
{
    StartupReport report;
    const bool workDirectory = prepareWorkDirectory(workDirectoryPath);
    if (!workDirectory) {
        noteProblem(report, StartupProblem::NoWorkDirectory);
        // Never a tool from PATH or from "/" in its place.
        if (!useSimulator)
            runner.setToolsAllowed(false);
    }
    if (!useSimulator && !systemDfuTool.isEmpty() && !QFileInfo(systemDfuTool).isExecutable())
        qWarning() << "The DFU tool" << systemDfuTool
                   << "is missing: install the system's dfu-util package";
    if (useSimulator && !simulatorCanRun()) {
        qWarning() << "Simulator mode needs bash to run"
                   << simulatorPath(QStringLiteral("dfu-util_simulator.sh"))
                   << "and none was found on PATH - no device work is done";
        noteProblem(report, StartupProblem::SimulatorNeedsBash);
        report.workerAllowed = false;
    } else if (runner.toolsAllowed()) {
        const DfuToolCheck check = checkDfuTool(runner);
        if (check.folderForbidsPrograms)
            noteProblem(report, StartupProblem::ToolNotAllowed);
        else if (!check.ran)
            noteProblem(report, StartupProblem::ToolCannotRun);
        // A tool that the system does not start at all would fail every listing, twice a second.
        if (!check.started)
            report.workerAllowed = false;
    }

    // Without a work directory there is no extracted firmware to read.
    report.desired = workDirectory ? desiredFwInfo() : FW_Info();
    qInfo().noquote() << "Desired (embedded)" << report.desired;
    if (!workDirectory || !firmwareUsable(report.desired)) {
        report.workerAllowed = false;
        noteProblem(report, StartupProblem::FirmwareUnusable);
    }
    return report;
}
