/*
 * Compares the device present now with the one the session judged: first by the listed serial,
 * then by a fresh read of the identity area. Either mismatch is logged and returns false, and the
 * worker then gives up the request.
 */
#include "worker/devicerecheck.h"

#include "dfu/devicereading.h"
#include "dfu/dfuresult.h"
#include "worker/devicesession.h"

#include <QDebug>

bool DeviceRecheck::isListed(const char *name, const DeviceListing &listing) const
{
    if (listing.showsOnly(session.currentSerial()))
        return true;
    qInfo().noquote() << QStringLiteral("Dropped the %1 request: right before acting, the "
                                        "listing showed %2 instead of the device with serial %3")
                             .arg(QLatin1String(name), listing.seenInstead(),
                                  session.currentSerial());
    return false;
}

bool DeviceRecheck::hasSameIdentity(const char *name)
{
    QByteArray area;
    const DfuResult result = readIdentityArea(runner, area);
    // An empty area fails even after exit code 0: if the session's area were empty too, the
    // comparison alone would call two unread areas equal.
    if (result.exitCode == 0 && !area.isEmpty() && area == session.identityArea())
        return true;
    // A failed read and an empty area share the first reason.
    const QString why = result.exitCode != 0 || area.isEmpty()
                            ? QStringLiteral("its identity area could not be read again")
                            : QStringLiteral("its identity area differs from the one that was "
                                             "judged: another device with the same serial");
    qInfo().noquote() << QStringLiteral("Dropped the %1 request: right before acting, the device "
                                        "with serial %2 was not the one judged: %3")
                             .arg(QLatin1String(name), session.currentSerial(), why);
    return false;
}
