#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class DeviceWorker;

// The worker's debug output: a line for each signal that shows its progress. Two repeating
// signals in a row (those that come again while nothing changes) are not logged again, so a
// search without a device logs one line.
class WorkerSignalLog : public QObject
{
public:
    // Logs the worker's signals from now on, on the thread that emits them, until the worker is
    // destroyed: the log is the worker's child.
    static void attachTo(DeviceWorker &worker);

private:
    explicit WorkerSignalLog(DeviceWorker &worker);
    // Logs the line, unless the signal repeats and so did the one logged last.
    void print(const QString &text, bool repetitive);

    // Whether the signal logged last repeats while nothing changes.
    std::atomic<bool> lastSignalRepetitive{false};
};
