#pragma once

#include <QObject>

class DeviceWorker;
class LogWindow;
class MainWindow;
class QApplication;
class StopAfterWrite;
class UpgradeFlow;

// Everything about ending the program, in the order it happens: Q, Escape, closing the window
// and the first termination signal each lead to the same orderly stop, held back while the
// firmware is written; after the event loop, the shutdown stops the flow and the worker, within
// bounds, and logs what became of a write.
class Quitting : public QObject
{
public:
    Quitting(QApplication &application, MainWindow *window, UpgradeFlow *flow,
             DeviceWorker *worker);

    // The orderly stop of Q and Escape: the message handler reset, the flow and the worker
    // stopped, the event loop ended; after the write, if one runs.
    void quitByKey();
    // A termination signal or the window closed: the event loop ends, after the write.
    void quit();

private:
    QApplication &application;
    MainWindow *window;
    UpgradeFlow *flow;
    DeviceWorker *worker;
    StopAfterWrite *afterWrite;
};

// The one stop of the worker: asks it to stop, gives it a second, waits out a write, and only
// then ends its tool runs and, as the last resort, its thread. Logs the warning given when the
// worker was not done after the second. Never cuts a write, never waits without a bound.
void stopWorkerWithin(DeviceWorker *worker, const char *lateWarning);

// Q or Escape: "Trying to stop sm_A", then the bounded stop.
void stopWorker(DeviceWorker *worker);

// After the event loop: stops the flow and the worker, with the fixed pause, ends the worker
// within bounds, logs what became of a write, and deletes both; the windows (the log window, if
// any, too) are hidden first. Returns the loop's value.
int shutDown(int eventLoopResult, MainWindow *window, LogWindow *logWindow, UpgradeFlow *&flow,
             DeviceWorker *&worker);

// Restores the framework's default message handler and says so.
void resetMessageHandler();
