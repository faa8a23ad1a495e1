/*
 * Turns device problems into log lines and a signal, once per change. The problem reported last is
 * kept in problemShown, and a report that equals it neither logs nor emits.
 */
#include "worker/deviceworker.h"

#include <QDebug>

namespace {

QString problemName(DeviceProblem problem)
{
    switch (problem) {
    case DeviceProblem::AccessDenied:
        return QStringLiteral("no permission to open the USB device");
    case DeviceProblem::Busy:
        return QStringLiteral("the device is used by another program");
    case DeviceProblem::MultipleDevices:
        return QStringLiteral("more than one device in DFU mode");
    case DeviceProblem::ReadFailed:
        return QStringLiteral("the device could not be read");
    case DeviceProblem::UnusableSerial:
        return QStringLiteral("its serial number is not the boot loader's");
    case DeviceProblem::DriverMissing:
        return QStringLiteral("no WinUSB driver is bound to the device");
    case DeviceProblem::NoSpaceForFile:
        return QStringLiteral("the temporary folder is full");
    case DeviceProblem::None:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

void DeviceWorker::reportProblem(DeviceProblem problem, const QString &toolText)
{
    // Only the problem counts: the same one with another toolText stays silent. After Busy, None,
    // Busy the second Busy is reported again, because None was stored between.
    if (problem == problemShown)
        return;
    problemShown = problem;
    // The device line itself, as the listing gave it; only when it first shows.
    if (problem == DeviceProblem::UnusableSerial)
        qDebug() << toolText;
    if (problem != DeviceProblem::None)
        qInfo().noquote()
            << QStringLiteral("Device seen but not usable: %1").arg(problemName(problem))
            << toolText.trimmed();
    // None is emitted too, though not logged, so receivers learn that the problem has gone.
    emit sig_DeviceProblem(problem);
}
