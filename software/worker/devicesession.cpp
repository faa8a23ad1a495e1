/*
 * Starts and ends the current device's record, stamps announcements from it and compares listings
 * with its serial.
 */
#include "worker/devicesession.h"

void DeviceSession::beginReading(const QString &serial)
{
    current = serial;
    identity.clear();
    // lastConnection outlives forget(): after reading 1 is forgotten, the next is 2, so an old
    // request cannot match.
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

Sighting DeviceSession::sightingIn(const DeviceListing &listing) const
{
    if (!listing.showsOneDevice())
        return Sighting::NoDevice;
    return listing.showsOnly(current) ? Sighting::SameDevice : Sighting::NewDevice;
}
