#include "app/application.h"

#include "app/options.h"
#include "app/terminationsignals.h"
#include "dfu/dfucommand.h"
#include "dfu/selftest.h"
#include "dfu/simulatorsetup.h"
#include "flow/sm_b.h"
#include "identity/deviceinfo.h"
#include "log/logmessagehandler.h"
#include "log/logshortcuts.h"
#include "log/logwindow.h"
#include "payload/payload.h"
#include "ui/brandfont.h"
#include "ui/guisettings.h"
#include "ui/mainwindow.h"
#include "ui/presentation.h"
#include "worker/sm_a.h"

#include <QApplication>
#include <QDebug>
#include <QThread>

namespace {

const QString settingsPath = QStringLiteral(":resources/settings_GUI.json");
const QString windowTitle = QStringLiteral("Velmora Firmware Upgrade Tool");
constexpr unsigned long noDeviceIntervalMs = 500;
constexpr unsigned long connectedIntervalMs = 1000;
constexpr unsigned long stopWaitMs = 1000;

} // namespace

void setupApplication()
{
    auto *application = qApp;
    parseOptions(*application);
    setDefaultFont();
    logWindow = new LogWindow(nullptr);
    if (useLogWindow)
        qInstallMessageHandler(logMessageHandler);
    logModeLine();
    if (simulator::use)
        setupSimulator(false);
    else
        toolDirectory = workDir.path();
    logBuildLine();
    qInfo() << "Program version:" << UPGRADER_VERSION;
    extractPayload({FirmwareDfu, FirmwareBin, DfuTool}, true);
    makeExecutable(dfuToolPath());
    testDfuTool();

    const FW_Info desired = desiredFwInfo();
    qInfo().noquote() << "Desired (embedded)" << desired;

    // Raises the file reader's error text when the settings cannot be read; main() reports it.
    guiContext.settings = loadGuiSettings(settingsPath);
    guiContext.desiredType = desired.product.type;
    guiContext.desiredRevision = desired.revision;

    mainWindow = createMainWindow(guiContext, nullptr, simulator::use);
    mainWindow->setWindowTitle(windowTitle);

    const QString imagePath = workDirFilePath(firmwareBinFileName);
    const QString readBackPath = workDirFilePath(uploadedFwFileName);
    sm_A = new SM_A(imagePath, readBackPath, nullptr);
    sm_A->noDeviceIntervalMs = noDeviceIntervalMs;
    sm_A->connectedIntervalMs = connectedIntervalMs;
    sm_A->connectDebugOutput();

    sm_B = new SM_B(sm_A, guiContext.desiredType, guiContext.desiredRevision);
    sm_B->connectDebugOutput();

    connectApplication(*application);
    QObject::connect(sm_B, &QStateMachine::started, sm_B, &startWorker, Qt::DirectConnection);
    sm_B->start();
    mainWindow->show();
}

void connectApplication(QApplication &application)
{
    MainWindow *window = mainWindow;
    QObject::connect(window, &MainWindow::finished, window, &resetMessageHandler,
                     Qt::DirectConnection);
    QObject::connect(window, &MainWindow::finished, sm_B, &QStateMachine::stop);
    QObject::connect(window, &MainWindow::finished, window, &stopWorker, Qt::DirectConnection);
    // Q or Escape ends the application once both machines are stopped.
    QObject::connect(window, &MainWindow::finished, &application, &QCoreApplication::quit);
    QObject::connect(sm_B, &QStateMachine::finished, &application, &QCoreApplication::quit);
    connectPresentation(sm_B, window);
    addLogWindowShortcuts(window);
    quitOnTerminationSignals(application);
}

int shutdownApplication(int eventLoopResult)
{
    qInfo() << "app.exec() returns: " << eventLoopResult;
    if (sm_B)
        sm_B->stop();
    if (sm_A)
        sm_A->requestStop();
    qInfo() << "Waiting 2 s before deleting objects";
    QThread::sleep(2);
    delete sm_A;
    sm_A = nullptr;
    delete sm_B;
    sm_B = nullptr;
    // The event loop has ended: hand the worker's last log messages to the log window now.
    if (logWindow)
        QCoreApplication::sendPostedEvents(logWindow);
    return eventLoopResult;
}

void startWorker()
{
    qInfo() << "Starting sm_A";
    sm_A->start(QThread::InheritPriority);
}

void stopWorker()
{
    qInfo() << "Trying to stop sm_A";
    if (!sm_A)
        return;
    sm_A->requestStop();
    if (!sm_A->wait(stopWaitMs)) {
        qWarning() << "Oops, SM_A not dead yet";
        sm_A->terminate();
        sm_A->wait();
    }
}

void resetMessageHandler()
{
    qInstallMessageHandler(nullptr);
    qInfo() << "Msg-handler reset";
}
