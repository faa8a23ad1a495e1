#include "app/application.h"

#include "app/options.h"
#include "app/stopafterwrite.h"
#include "app/terminationsignals.h"
#include "dfu/dfucommand.h"
#include "dfu/dfurunner.h"
#include "dfu/selftest.h"
#include "dfu/simulatorsetup.h"
#include "flow/upgradeflow.h"
#include "identity/deviceinfo.h"
#include "identity/productinfo.h"
#include "log/logmessagehandler.h"
#include "log/logshortcuts.h"
#include "log/logwindow.h"
#include "log/logwindowdialog.h"
#include "payload/payload.h"
#include "ui/brandfont.h"
#include "ui/flowpresentation.h"
#include "ui/guisettings.h"
#include "ui/mainwindow.h"
#include "worker/deviceworker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QThread>

namespace {

const QString settingsPath = QStringLiteral(":resources/settings_GUI.json");
const QString windowTitle = QStringLiteral("Velmora Firmware Upgrade Tool");
constexpr unsigned long noDeviceIntervalMs = 500;
constexpr unsigned long connectedIntervalMs = 1000;
constexpr unsigned long stopWaitMs = 1000;
// How long the shutdown lets a worker that is not writing end by itself after its stop request.
constexpr unsigned long shutdownWaitMs = 1000;
// How long a worker whose tool was ended, and which can start no other, may take to see its stop
// request. It needs milliseconds; the margin is for a machine under heavy load.
constexpr unsigned long toolEndGraceMs = 3000;

// No device work without a work directory and a usable carried firmware.
bool workerAllowed = true;

StopAfterWrite *stopAfterWrite = nullptr;

bool workerWriting()
{
    return firmwareBeingWritten();
}

// A close of the main window while the firmware is being written is held back like Q.
class CloseAfterWrite : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !stopAfterWrite ||
            (!stopAfterWrite->holding() && !workerWriting()))
            return false;
        event->ignore();
        QPointer<QWidget> window = qobject_cast<QWidget *>(watched);
        stopAfterWrite->request([window] {
            if (window)
                window->close();
        });
        return true;
    }
};

// A problem found during set-up that keeps the tool from device work; logged where found.
StartupProblem startupProblem = StartupProblem::None;

void noteProblem(StartupProblem problem)
{
    if (startupProblem == StartupProblem::None)
        startupProblem = problem;
}

// Makes the work directory and extracts the payload into it; false, with the reason logged, when
// there is no usable work directory. The firmware is always extracted; the tool only when the
// payload carries it.
bool prepareWorkDirectory()
{
    const bool created = createWorkDir();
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
        qWarning() << "No work directory: cannot extract the payload into" << workDirPath()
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

// The worker's own record: queued reports of its last steps may never be handled at exit.
void logWriteOutcome()
{
    if (!sm_A)
        return;
    switch (sm_A->writeOutcome()) {
    case WriteOutcome::NoWrite:
        return;
    case WriteOutcome::Written:
        qInfo() << "Firmware written but NOT verified: the tool closed before a complete read-back";
        return;
    case WriteOutcome::Verified:
        qInfo() << "Firmware written and verified";
        return;
    case WriteOutcome::Differs:
        qInfo() << "Firmware written, but reading it back found a difference";
        return;
    }
}

// Waits while the worker writes the firmware; true when its thread has ended meanwhile. The
// runner ends a tool at its run limit, so a write ends within it.
bool waitOutWrite()
{
    QElapsedTimer waited;
    waited.start();
    while (firmwareBeingWritten() && waited.elapsed() < dfuToolRunLimitMs + 10000)
        if (sm_A->wait(100))
            return true;
    return false;
}

// For a worker that did not end after its stop request: its tool would otherwise run on alone (or
// never end). Without it, and with no further tool run allowed, the worker sees the stop request
// at once. A thread ended by force in the middle of a tool run can take the process down or leave
// it hanging, so force is the last resort, and never while the firmware is written.
void endWorkerAndItsTools()
{
    stopToolRuns();
    if (sm_A->wait(toolEndGraceMs) || waitOutWrite())
        return;
    sm_A->terminate();
    sm_A->wait();
}

// Ends the worker thread, never cutting a write, and never waiting without a bound.
void endWorkerThread()
{
    if (!sm_A || sm_A->isFinished() || !sm_A->isRunning())
        return;
    if (waitOutWrite())
        return;
    if (sm_A->wait(shutdownWaitMs))
        return;
    qWarning() << "SM_A still runs at shutdown: ending its tool run";
    endWorkerAndItsTools();
}

} // namespace

void setApplicationIdentity()
{
    const QString id = QStringLiteral("com.velmora.FirmwareUpgrade");
    QGuiApplication::setDesktopFileName(id);
    QIcon builtIn;
    for (const int size : {32, 64, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1-%2.png").arg(id).arg(size), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(id, builtIn));
}

void setupApplication()
{
    auto *application = qApp;
    parseOptions(*application);
    setDefaultFont();
    logWindow = new LogWindow(nullptr);
    if (useLogWindow)
        qInstallMessageHandler(logMessageHandler);
    logModeLine();
    // Only now, with the application object made: a start that fails before leaves nothing.
    createWorkDir();
    if (simulator::use)
        setupSimulator(false);
    else
        toolDirectory = dfuToolDirectory();
    logBuildLine();
    qInfo() << "Program version:" << UPGRADER_VERSION;
    readDfuTimeLimitsFromEnvironment();
    const bool workDirectory = prepareWorkDirectory();
    if (!workDirectory) {
        noteProblem(StartupProblem::NoWorkDirectory);
        // Never a tool from PATH or from "/" in its place.
        if (!simulator::use)
            dfuToolsAllowed = false;
    }
    if (!simulator::use && !systemDfuTool.isEmpty() && !QFileInfo(systemDfuTool).isExecutable())
        qWarning() << "The DFU tool" << systemDfuTool
                   << "is missing: install the system's dfu-util package";
    if (dfuToolsAllowed) {
        const DfuToolCheck check = checkDfuTool();
        if (check.folderForbidsPrograms)
            noteProblem(StartupProblem::ToolNotAllowed);
        else if (!check.ran)
            noteProblem(StartupProblem::ToolCannotRun);
        // A tool that the system does not start at all would fail every listing, twice a second.
        if (!check.started)
            workerAllowed = false;
    }

    // Without a work directory there is no extracted firmware to read.
    const FW_Info desired = workDirectory ? desiredFwInfo() : FW_Info();
    qInfo().noquote() << "Desired (embedded)" << desired;
    if (!workDirectory || !firmwareUsable(desired)) {
        workerAllowed = false;
        noteProblem(StartupProblem::FirmwareUnusable);
    }

    // Raises the file reader's error text when the settings cannot be read; main() reports it.
    guiContext.settings = loadGuiSettings(settingsPath);
    guiContext.desiredType = desired.product.type;
    guiContext.desiredRevision = desired.revision;

    mainWindow = createMainWindow(guiContext, nullptr, simulator::use);
    mainWindow->setWindowTitle(windowTitle);

    const QString imagePath = workDirFilePath(firmwareBinFileName);
    const QString readBackPath = workDirFilePath(uploadedFwFileName);
    sm_A = new DeviceWorker(imagePath, readBackPath, nullptr);
    sm_A->noDeviceIntervalMs = noDeviceIntervalMs;
    sm_A->connectedIntervalMs = connectedIntervalMs;
    sm_A->connectDebugOutput();

    sm_B = new UpgradeFlow(sm_A, guiContext.desiredType, guiContext.desiredRevision);
    sm_B->connectDebugOutput();

    connectApplication(*application);
    QObject::connect(sm_B, &QStateMachine::started, sm_B, &startWorker, Qt::DirectConnection);
    sm_B->start();
    showStartupProblem(mainWindow, startupProblem);
    mainWindow->show();
}

void connectApplication(QApplication &application)
{
    MainWindow *window = mainWindow;
    QPointer<MainWindow> guardedWindow = window;
    stopAfterWrite = new StopAfterWrite(
        &workerWriting,
        [guardedWindow] {
            if (guardedWindow)
                showClosingAfterWrite(guardedWindow);
        },
        window);
    window->installEventFilter(new CloseAfterWrite(window));
    // Q or Escape resets the message handler, stops the flow and the worker, and ends the
    // application; while the firmware is being written, all of it waits until writing has ended.
    QStateMachine *flow = sm_B;
    QApplication *app = &application;
    QObject::connect(
        window, &MainWindow::finished, window,
        [flow, app] {
            stopAfterWrite->request([flow, app] {
                resetMessageHandler();
                if (flow)
                    flow->stop();
                stopWorker();
                app->quit();
            });
        },
        Qt::DirectConnection);
    QObject::connect(sm_B, &QStateMachine::finished, &application, &QCoreApplication::quit);
    connectPresentation(sm_B, window);
    addLogWindowShortcuts(window);
    // A termination signal ends the event loop like closing the window does, after a write.
    setFirstSignalReaction([app] {
        if (stopAfterWrite)
            stopAfterWrite->request([app] { app->quit(); });
        else
            app->quit();
    });
}

int shutdownApplication(int eventLoopResult)
{
    markShutdownStarted();
    // The waits below happen out of sight: no window that looks frozen.
    if (mainWindow)
        mainWindow->hide();
    if (logWindow && logWindow->logDialog())
        logWindow->logDialog()->hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    qInfo() << "app.exec() returns: " << eventLoopResult;
    if (sm_B)
        sm_B->stop();
    if (sm_A)
        sm_A->requestStop();
    qInfo() << "Waiting 2 s before deleting objects";
    QThread::sleep(2);
    endWorkerThread();
    if (mainWindow)
        QCoreApplication::sendPostedEvents(mainWindow, QEvent::MetaCall);
    logWriteOutcome();
    delete sm_A;
    sm_A = nullptr;
    delete sm_B;
    sm_B = nullptr;
    // The event loop has ended: hand the worker's last log messages to the log window now.
    if (logWindow)
        QCoreApplication::sendPostedEvents(logWindow);
    return eventLoopResult;
}

bool firmwareBeingWritten()
{
    return sm_A && sm_A->isWriting();
}

void startWorker()
{
    if (!workerAllowed) {
        qInfo() << "sm_A not started: no device work at this start";
        return;
    }
    qInfo() << "Starting sm_A";
    sm_A->start(QThread::InheritPriority);
}

void stopWorker()
{
    qInfo() << "Trying to stop sm_A";
    if (!sm_A)
        return;
    sm_A->requestStop();
    if (sm_A->wait(stopWaitMs))
        return;
    // A write that began after the stop was asked for is never cut.
    if (waitOutWrite())
        return;
    if (!sm_A->wait(0)) {
        qWarning() << "Oops, SM_A not dead yet";
        endWorkerAndItsTools();
    }
}

void resetMessageHandler()
{
    qInstallMessageHandler(nullptr);
    qInfo() << "Msg-handler reset";
}
