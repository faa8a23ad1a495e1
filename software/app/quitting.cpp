#include "app/quitting.h"

#include "app/stopafterwrite.h"
#include "app/terminationsignals.h"
#include "dfu/dfurunner.h"
#include "flow/upgradeflow.h"
#include "log/logwindow.h"
#include "log/logwindowdialog.h"
#include "ui/flowpresentation.h"
#include "ui/mainwindow.h"
#include "worker/deviceworker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace {

// How long a worker asked to stop may take to end by itself.
constexpr unsigned long stopWaitMs = 1000;
// How long a worker whose tool was ended, and which can start no other, may take to see its stop
// request. It needs milliseconds; the margin is for a machine under heavy load.
constexpr unsigned long toolEndGraceMs = 3000;

bool writing(const DeviceWorker *worker)
{
    return worker && worker->isWriting();
}

// Waits while the worker writes the firmware; true when its thread has ended meanwhile. The
// runner ends a tool at its run limit, so a write ends within it.
bool waitOutWrite(DeviceWorker *worker)
{
    QElapsedTimer waited;
    waited.start();
    while (writing(worker) && waited.elapsed() < worker->dfuRunner().runLimitMs() + 10000)
        if (worker->wait(100))
            return true;
    return false;
}

// For a worker that did not end after its stop request: its tool would otherwise run on alone (or
// never end). Without it, and with no further tool run allowed, the worker sees the stop request
// at once. A thread ended by force in the middle of a tool run can take the process down or leave
// it hanging, so force is the last resort, and never while the firmware is written.
void endWorkerAndItsTools(DeviceWorker *worker)
{
    worker->dfuRunner().stopRuns();
    if (worker->wait(toolEndGraceMs) || waitOutWrite(worker))
        return;
    worker->terminate();
    worker->wait();
}

// The worker's own record: queued reports of its last steps may never be handled at exit.
void logWriteOutcome(const DeviceWorker *worker)
{
    if (!worker)
        return;
    switch (worker->writeOutcome()) {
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

// A close of the main window while the firmware is being written is held back like Q.
class CloseAfterWrite : public QObject
{
public:
    CloseAfterWrite(StopAfterWrite *afterWrite, DeviceWorker *worker, QObject *parent)
        : QObject(parent), afterWrite(afterWrite), worker(worker)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || (!afterWrite->holding() && !writing(worker)))
            return false;
        event->ignore();
        QPointer<QWidget> window = qobject_cast<QWidget *>(watched);
        afterWrite->request([window] {
            if (window)
                window->close();
        });
        return true;
    }

private:
    StopAfterWrite *afterWrite;
    DeviceWorker *worker;
};

} // namespace

Quitting::Quitting(QApplication &application, MainWindow *window, UpgradeFlow *flow,
                   DeviceWorker *worker)
    : QObject(window), application(application), window(window), flow(flow), worker(worker)
{
    QPointer<MainWindow> guardedWindow = window;
    afterWrite = new StopAfterWrite([worker] { return writing(worker); },
                                    [guardedWindow] {
                                        if (guardedWindow)
                                            showClosingAfterWrite(guardedWindow);
                                    },
                                    this);
    window->installEventFilter(new CloseAfterWrite(afterWrite, worker, this));
    QObject::connect(window, &MainWindow::finished, this, &Quitting::quitByKey,
                     Qt::DirectConnection);
    QObject::connect(flow, &QStateMachine::finished, &application, &QCoreApplication::quit);
}

void Quitting::quitByKey()
{
    QPointer<UpgradeFlow> guardedFlow = flow;
    DeviceWorker *stopped = worker;
    QApplication *app = &application;
    afterWrite->request([guardedFlow, stopped, app] {
        resetMessageHandler();
        if (guardedFlow)
            guardedFlow->stop();
        stopWorker(stopped);
        app->quit();
    });
}

void Quitting::quit()
{
    QApplication *app = &application;
    afterWrite->request([app] { app->quit(); });
}

void stopWorkerWithin(DeviceWorker *worker, const char *lateWarning)
{
    if (!worker || worker->isFinished() || !worker->isRunning())
        return;
    worker->requestStop();
    if (worker->wait(stopWaitMs))
        return;
    // A write that began after the stop was asked for is never cut.
    if (waitOutWrite(worker))
        return;
    if (worker->wait(0))
        return;
    qWarning() << lateWarning;
    endWorkerAndItsTools(worker);
}

void stopWorker(DeviceWorker *worker)
{
    qInfo() << "Trying to stop sm_A";
    stopWorkerWithin(worker, "Oops, SM_A not dead yet");
}

int shutDown(int eventLoopResult, MainWindow *window, LogWindow *logWindow, UpgradeFlow *&flow,
             DeviceWorker *&worker)
{
    markShutdownStarted();
    // The waits below happen out of sight: no window that looks frozen.
    if (window)
        window->hide();
    if (logWindow && logWindow->logDialog())
        logWindow->logDialog()->hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    qInfo() << "app.exec() returns: " << eventLoopResult;
    if (flow)
        flow->stop();
    if (worker)
        worker->requestStop();
    qInfo() << "Waiting 2 s before deleting objects";
    QThread::sleep(2);
    stopWorkerWithin(worker, "SM_A still runs at shutdown: ending its tool run");
    if (window)
        QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
    logWriteOutcome(worker);
    delete worker;
    worker = nullptr;
    delete flow;
    flow = nullptr;
    // The event loop has ended: hand the worker's last log messages to the log window now.
    if (logWindow)
        QCoreApplication::sendPostedEvents(logWindow);
    return eventLoopResult;
}

void resetMessageHandler()
{
    qInstallMessageHandler(nullptr);
    qInfo() << "Msg-handler reset";
}
