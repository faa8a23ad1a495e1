/*
 * Logs the worker's progress signals as debug lines. The constructor connects each listed signal
 * to print, with its text and whether it is repetitive, and print drops a repetitive signal that
 * follows another repetitive one.
 */
#include "worker/workersignallog.h"

#include "worker/deviceworker.h"

#include <QDebug>

void WorkerSignalLog::attachTo(DeviceWorker &worker)
{
    qInfo() << "SM_A: Adding connections to show debug output (state transitions)";
    new WorkerSignalLog(worker);
}

WorkerSignalLog::WorkerSignalLog(DeviceWorker &worker) : QObject(&worker)
{
    const auto show = [this, &worker](auto signal, const char *name, bool repetitive) {
        const QString text = QStringLiteral("SM_A: /sig_") + QLatin1String(name);
        // A direct connection runs print on the emitting thread, before the emit returns.
        connect(
            &worker, signal, this, [this, text, repetitive] { print(text, repetitive); },
            Qt::DirectConnection);
    };
    show(&DeviceWorker::sig_NoDevConn, "NoDevConn", true);
    show(&DeviceWorker::sig_scanning, "scanning", true);
    show(&DeviceWorker::sig_readingInfo, "readingInfo", false);
    show(&DeviceWorker::sig_DevConn, "DevConn", false);
    show(&DeviceWorker::sig_FwDownloading, "FwDownloading", false);
    show(&DeviceWorker::sig_FwDownloaded, "FwDownloaded", false);
    show(&DeviceWorker::sig_FwUploading, "FwUploading", false);
    show(&DeviceWorker::sig_FwUploadedDiffers, "FwUploadedDiffers", false);
    show(&DeviceWorker::sig_FwUploadedMatches, "FwUploadedMatches", false);
}

void WorkerSignalLog::print(const QString &text, bool repetitive)
{
    // NoDevConn, scanning, NoDevConn gives one line; after readingInfo the next scanning is logged
    // again.
    if (!(lastSignalRepetitive.load() && repetitive))
        qDebug() << text;
    lastSignalRepetitive.store(repetitive);
}
