#pragma once

#include "dfu/deviceproblem.h"

class DfuRunner;

#include <QString>
#include <QStringList>

enum DfuListOutcome
{
    no_dfu_device = 0,
    one_dfu_device = 1,
    invalid_dfu_device = 2,
    multiple_dfu_devices = 3,
};

struct DfuDeviceList
{
    DfuListOutcome outcome = no_dfu_device;
    QStringList serials;
    // A device line without a serial number that the pattern accepts; it ends the classification.
    // Not logged here: listings repeat every second, and the worker logs it when it first shows.
    QString lineWithoutSerial;
};

struct DeviceListing
{
    int status = 1; // 0 only for exactly one valid device
    QStringList serials;
    // Why no device can be used although the tool saw one: several devices in DFU mode, or a
    // device it was not allowed to open. None when a device is usable or none was seen.
    DeviceProblem problem = DeviceProblem::None;
    QString errorOutput;       // what the tool wrote to standard error
    QString lineWithoutSerial; // with UnusableSerial: the device line in question
};

DfuDeviceList classifyDeviceList(const QString &output);
DeviceListing listDevices(DfuRunner &runner);
