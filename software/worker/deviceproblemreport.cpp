#include "worker/deviceproblemreport.h"

#include <QDebug>

bool DeviceProblemReport::update(DeviceProblem problem, const QString &toolText)
{
    if (problem == shown)
        return false;
    shown = problem;
    // The device line itself, as the listing gave it; only when it first shows.
    if (problem == DeviceProblem::UnusableSerial)
        qDebug() << toolText;
    if (problem != DeviceProblem::None)
        qInfo().noquote()
            << QStringLiteral("Device seen but not usable: %1").arg(problemName(problem))
            << toolText.trimmed();
    return true;
}
