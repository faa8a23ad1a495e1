#pragma once

#include "dfu/devicelisting.h"
#include "worker/announceddevice.h"

#include <QByteArray>
#include <QString>

// What a listing means for the device read last.
enum class Sighting
{
    NoDevice,   // no usable device: gone, several, or one that cannot be used
    SameDevice, // the device read last, still connected
    NewDevice,  // one usable device that has not been read
};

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
    // What the listing means for the current device (none before a device is read).
    Sighting sightingIn(const DeviceListing &listing) const;

private:
    QString current;
    QByteArray identity;
    QString written;
    QByteArray writtenIdentity;
    quint64 connectionNumber = 0; // the reading the current device came from; 0: none
    quint64 lastConnection = 0;   // the newest connection number handed out
};
