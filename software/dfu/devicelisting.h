#pragma once

#include "dfu/deviceproblem.h"

#include <QString>
#include <QStringList>

enum DfuListOutcome
{
    no_dfu_device = 0,
    one_dfu_device = 1,
    invalid_dfu_device = 2,
    multiple_dfu_devices = 3,
};

// What one listing of the DFU tool showed. The classification of its output fills in the
// outcome, the serials and a line without a serial; the listing run adds why no device can be
// used, and what explains it.
struct DeviceListing
{
    DfuListOutcome outcome = no_dfu_device;
    QStringList serials;
    // A device line without a serial number that the pattern accepts; it ends the classification.
    // Not logged here: listings repeat every second, and the worker logs it when it first shows.
    QString lineWithoutSerial;
    // Why no device can be used although the tool saw one: several devices in DFU mode, a device
    // it was not allowed to open, or one without a usable serial. None when a device is usable or
    // none was seen.
    DeviceProblem problem = DeviceProblem::None;
    // What explains the problem: the tool's standard error, or with UnusableSerial the device
    // line in question.
    QString toolText;

    // Exactly one usable device: the only listing on which the tool may act on a device.
    bool showsOneDevice() const { return outcome == one_dfu_device; }
    // Whether it shows exactly the device with that serial (none when the serial is empty).
    bool showsOnly(const QString &serial) const
    {
        return showsOneDevice() && !serial.isEmpty() && serials.first() == serial;
    }
    // What it showed instead of the device expected, for the log.
    QString seenInstead() const
    {
        if (showsOneDevice())
            return QStringLiteral("another device (serial %1)").arg(serials.first());
        if (serials.size() > 1)
            return QStringLiteral("%1 devices").arg(serials.size());
        return QStringLiteral("no usable device");
    }
};
