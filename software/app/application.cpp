#include "app/application.h"

#include "app/options.h"
#include "dfu/dfucommand.h"
#include "dfu/selftest.h"
#include "payload/payload.h"

#include <QApplication>
#include <QDebug>
#include <QThread>

void setupApplication()
{
    auto *application = qApp;
    parseOptions(*application);
    logModeLine();
    if (!simulator::use)
        toolDirectory = workDir.path();
    logBuildLine();
    extractPayload({FirmwareDfu, FirmwareBin, DfuTool}, true);
    makeExecutable(dfuToolPath());
    testDfuTool();
    connectApplication(*application);
}

void connectApplication(QApplication &application)
{
    Q_UNUSED(application)
}

int shutdownApplication(int eventLoopResult)
{
    qInfo() << "app.exec() returns: " << eventLoopResult;
    qInfo() << "Waiting 2 s before deleting objects";
    QThread::sleep(2);
    return eventLoopResult;
}

void startWorker() {}

void stopWorker() {}

void resetMessageHandler()
{
    qInstallMessageHandler(nullptr);
    qInfo() << "Msg-handler reset";
}
