/*
 * Logs a chosen set of the worker's signals by connecting each to a small lambda, which shortens a
 * run of polling signals to its first line.
 */
#include "worker/deviceworker.h"

#include <QDebug>

// Call this once: a second call connects everything again, and the non-repeating signals are then
// logged twice.
void DeviceWorker::connectDebugOutput()
{
    qInfo() << "SM_A: Adding connections to show debug output (state transitions)";
    // Two repeating signals in a row are not logged again, so a search without a device logs
    // one line.
    const auto show = [this](auto signal, const char *name, bool repetitive) {
        const QString text = QStringLiteral("SM_A: /sig_") + QLatin1String(name);
        // A direct connection runs the lambda in the emitting thread, so lines appear at the
        // moment of emission, without waiting for an event loop.
        connect(
            this, signal, this,
            [this, text, repetitive] {
                if (!(lastSignalRepetitive.load() && repetitive))
                    qDebug() << text;
                // Stored even when nothing was logged: after readingInfo, the sequence scanning,
                // NoDevConn, scanning logs only the first scanning.
                lastSignalRepetitive.store(repetitive);
            },
            Qt::DirectConnection);
    };
    show(&DeviceWorker::sig_NoDevConn, "NoDevConn", true);
    show(&DeviceWorker::sig_scanning, "scanning", true);
    show(&DeviceWorker::sig_readingInfo, "readingInfo", false);
    // This signal carries the device; the lambda takes no arguments, so Qt discards it.
    show(&DeviceWorker::sig_DevConn, "DevConn", false);
    show(&DeviceWorker::sig_FwDownloading, "FwDownloading", false);
    show(&DeviceWorker::sig_FwDownloaded, "FwDownloaded", false);
    show(&DeviceWorker::sig_FwUploading, "FwUploading", false);
    show(&DeviceWorker::sig_FwUploadedDiffers, "FwUploadedDiffers", false);
    show(&DeviceWorker::sig_FwUploadedMatches, "FwUploadedMatches", false);
}
