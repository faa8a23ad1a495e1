/*
 * Gives DeviceWorker its request and stop calls by passing them on to the mailbox, which does the
 * locking.
 */
#include "worker/deviceworker.h"

#include <QDebug>

namespace {

QString requestName(WorkerRequest request)
{
    switch (request) {
    case WorkerRequest::Download:
        return QStringLiteral("download");
    case WorkerRequest::UploadVerify:
        return QStringLiteral("verification");
    case WorkerRequest::None:
        break;
    }
    return QStringLiteral("no");
}

} // namespace

void DeviceWorker::setRequest(WorkerRequest request, quint64 connection)
{
    mailbox.post(request, connection);
}

WorkerRequest DeviceWorker::pendingRequest()
{
    // Looks without taking: the request stays in the box.
    return mailbox.peek().kind;
}

void DeviceWorker::dropRequest(const QString &why)
{
    // Read and emptied in one step, so the request logged is the one removed; an empty box logs
    // nothing.
    const WorkerRequest dropped = mailbox.drop();
    if (dropped != WorkerRequest::None)
        qInfo().noquote()
            << QStringLiteral("Dropped the %1 request: %2").arg(requestName(dropped), why);
}

void DeviceWorker::requestStop()
{
    mailbox.requestStop();
}

bool DeviceWorker::isStopRequested()
{
    return mailbox.isStopRequested();
}
