#include "app/program.h"

#include "app/options.h"
#include "app/quitting.h"
#include "app/sessionendreason.h"
#include "app/terminationsignals.h"
#include "dfu/dfucommand.h"
#include "dfu/programdfurunner.h"
#include "dfu/simulatorsetup.h"
#include "flow/upgradeflow.h"
#include "log/logmessagehandler.h"
#include "log/logshortcuts.h"
#include "log/logwindow.h"
#include "payload/payload.h"
#include "payload/workdir.h"
#include "ui/brandfont.h"
#include "ui/flowpresentation.h"
#include "ui/guisettings.h"
#include "ui/mainwindow.h"
#include "worker/deviceworker.h"
#include "worker/workersignallog.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QThread>

namespace {

const QString settingsPath = QStringLiteral(":resources/settings_GUI.json");
const QString windowTitle = QStringLiteral("Velmora Firmware Upgrade Tool");
constexpr unsigned long noDeviceIntervalMs = 500;
constexpr unsigned long connectedIntervalMs = 1000;

} // namespace

void setApplicationIdentity()
{
    const QString id = QStringLiteral("com.velmora.FirmwareUpgrade");
    QGuiApplication::setDesktopFileName(id);
    // Small sizes only: Qt converts a larger picture on its thread pool when it is loaded, a
    // hand-over between threads inside Qt that ThreadSanitizer cannot follow (it reported it as a
    // race in every start of a sanitizer build); a title bar needs no more.
    QIcon builtIn;
    for (const int size : {32, 64})
        builtIn.addFile(QStringLiteral(":/icons/%1-%2.png").arg(id).arg(size), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(id, builtIn));
}

Program::Program(QApplication &application) : application(application)
{
    programDfuRunner = &runner;
}

Program::~Program()
{
    delete deviceWorker;
    delete upgradeFlow;
    programDfuRunner = nullptr;
}

void Program::setUp()
{
    options = parseOptions(application);
    setDefaultFont();
    logRelay = new LogWindow(nullptr);
    setLogMessageRelay(logRelay);
    if (options.useLogWindow)
        qInstallMessageHandler(logMessageHandler);
    logModeLine(options.useSimulator);
    // Only now, with the application object made: a start that fails before leaves nothing.
    // The one attempt: the start-up checks say why it failed, at their place in the log.
    const QString workDirectory = createWorkDir() ? workDirPath() : QString();
    if (options.useSimulator)
        setupSimulator(runner, false);
    else
        runner.setToolFolder(dfuToolDirectory(workDirectory));
    logBuildLine();
    qInfo() << "Program version:" << UPGRADER_VERSION;
    runner.readTimeLimitsFromEnvironment();
    report = checkStartup(runner, workDirectory, options.useSimulator);

    // Raises the file reader's error text when the settings cannot be read; main() reports it.
    guiContext.settings = loadGuiSettings(settingsPath);
    guiContext.desiredType = report.desired.product.type;
    guiContext.desiredRevision = report.desired.revision;

    mainWindow = createMainWindow(guiContext, nullptr, options.useSimulator);
    mainWindow->setWindowTitle(windowTitle);

    const QString imagePath = workDirFilePath(firmwareBinFileName);
    const QString readBackPath = workDirFilePath(uploadedFwFileName);
    deviceWorker =
        new DeviceWorker(runner, imagePath, readBackPath, carriedFileBytes(FirmwareBin), nullptr);
    deviceWorker->noDeviceIntervalMs = noDeviceIntervalMs;
    deviceWorker->connectedIntervalMs = connectedIntervalMs;
    WorkerSignalLog::attachTo(*deviceWorker);

    upgradeFlow = new UpgradeFlow(deviceWorker, guiContext.desiredType, guiContext.desiredRevision);
    upgradeFlow->connectDebugOutput();

    connectApplication();
    QObject::connect(
        upgradeFlow, &QStateMachine::started, upgradeFlow, [this] { startWorker(); },
        Qt::DirectConnection);
    upgradeFlow->start();
    showStartupProblem(mainWindow, report.problem);
    mainWindow->show();
}

void Program::connectApplication()
{
    connectTermination(new Quitting(application, mainWindow, upgradeFlow, deviceWorker));
    connectPresentation(upgradeFlow, mainWindow);
    addLogWindowShortcuts(mainWindow, logRelay);
}

// A request to end from outside (a termination signal, a console event, the session end) ends
// the event loop like closing the window does, after a write.
void Program::connectTermination(Quitting *quitting)
{
    // The shutdown deletes the worker; requests may still come then.
    QPointer<DeviceWorker> worker = deviceWorker;
    QPointer<Quitting> guarded = quitting;
    QApplication *app = &application;
    connectTerminationRequests({mainWindow, sessionEndBlockReason(guiContext.settings),
                                [worker] { return worker && worker->isWriting(); },
                                [guarded, app] {
                                    if (guarded)
                                        guarded->quit();
                                    else
                                        app->quit();
                                }});
}

int Program::shutDown(int eventLoopResult)
{
    return ::shutDown(eventLoopResult, mainWindow, logRelay, upgradeFlow, deviceWorker);
}

void Program::startWorker()
{
    if (!report.workerAllowed) {
        qInfo() << "sm_A not started: no device work at this start";
        return;
    }
    qInfo() << "Starting sm_A";
    deviceWorker->start(QThread::InheritPriority);
}
