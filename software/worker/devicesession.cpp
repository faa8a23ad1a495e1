#include "worker/devicesession.h"

ListedDevice listedDeviceOf(const DeviceListing &listing)
{
    ListedDevice listed;
    listed.device = listing.status == 0 && listing.serials.size() == 1;
    if (listed.device)
        listed.serial = listing.serials.first();
    listed.problem = listing.problem;
    listed.toolText = listing.problem == DeviceProblem::UnusableSerial ? listing.lineWithoutSerial
                                                                       : listing.errorOutput;
    listed.serials = listing.serials.size();
    return listed;
}

bool isStillTheDevice(const ListedDevice &listed, const QString &serial)
{
    return listed.device && !serial.isEmpty() && listed.serial == serial;
}

Sighting sightingOf(const ListedDevice &listed, const QString &currentSerial)
{
    if (!listed.device)
        return Sighting::NoDevice;
    return isStillTheDevice(listed, currentSerial) ? Sighting::SameDevice : Sighting::NewDevice;
}

QString seenInstead(const ListedDevice &listed)
{
    if (listed.device)
        return QStringLiteral("another device (serial %1)").arg(listed.serial);
    if (listed.serials > 1)
        return QStringLiteral("%1 devices").arg(listed.serials);
    return QStringLiteral("no usable device");
}

void DeviceSession::beginReading(const QString &serial)
{
    current = serial;
    identity.clear();
    connectionNumber = ++lastConnection;
}

void DeviceSession::forget()
{
    current.clear();
    identity.clear();
    connectionNumber = 0;
}

AnnouncedDevice DeviceSession::announce(const DeviceInfo &info) const
{
    return AnnouncedDevice{info, current, isWrittenDevice(), connectionNumber};
}
