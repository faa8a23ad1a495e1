#pragma once

#include "dfu/devicediscovery.h"
#include "dfu/deviceproblem.h"
#include "worker/announceddevice.h"

#include <QByteArray>
#include <QString>

// What one listing showed, as the worker judges it.
struct ListedDevice
{
    bool device = false; // exactly one usable device
    QString serial;      // its serial, when there is one
    DeviceProblem problem = DeviceProblem::None;
    QString toolText; // what explains the problem: the tool's standard error, or the device line
    int serials = 0;  // how many devices the listing named
};

ListedDevice listedDeviceOf(const DeviceListing &listing);

// What a listing means for the device read last (its serial; empty when none was read).
enum class Sighting
{
    NoDevice,   // no usable device: gone, several, or one that cannot be used
    SameDevice, // the device read last, still connected
    NewDevice,  // one usable device that has not been read
};
Sighting sightingOf(const ListedDevice &listed, const QString &currentSerial);

// Whether the listing shows exactly the device with that serial: the only condition under which
// the tool may act on the device a request was made for.
bool isStillTheDevice(const ListedDevice &listed, const QString &serial);

// What the listing showed instead of that device, for the log.
QString seenInstead(const ListedDevice &listed);

// The device the worker works with, from reading to forgetting, and the device it wrote last.
// A device is known by its serial and by its identity area (the OTP area's bytes): some boot
// loaders report the same serial on every chip. Worker thread only.
class DeviceSession
{
public:
    const QString &currentSerial() const { return current; }
    // The identity area read with the record that was judged; empty when none was read.
    const QByteArray &identityArea() const { return identity; }
    quint64 connection() const { return connectionNumber; }
    bool isWrittenDevice() const
    {
        return !written.isEmpty() && current == written && !identity.isEmpty() &&
               identity == writtenIdentity;
    }

    // A new device is being read: it gets a new connection number.
    void beginReading(const QString &serial);
    // Its reading succeeded, with this identity area.
    void readingSucceeded(const QByteArray &area) { identity = area; }
    // Its reading failed: no request can be for it.
    void readingFailed() { connectionNumber = 0; }
    void forget();
    void markWritten()
    {
        written = current;
        writtenIdentity = identity;
    }

    AnnouncedDevice announce(const DeviceInfo &info) const;

private:
    QString current;
    QByteArray identity;
    QString written;
    QByteArray writtenIdentity;
    quint64 connectionNumber = 0; // the reading the current device came from; 0: none
    quint64 lastConnection = 0;   // the newest connection number handed out
};
