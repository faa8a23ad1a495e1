#pragma once

#include "dfu/dfuresult.h"

#include <QMetaType>
#include <QString>

// What keeps a device that the tool sees from being used, as far as the tool tells it.
enum class DeviceProblem
{
    None = 0,
    AccessDenied = 1,    // no permission to open the USB device (Linux: no udev rule)
    Busy = 2,            // another program holds the device's interface
    MultipleDevices = 3, // more than one device in DFU mode
    ReadFailed = 4,      // reading the device failed for another reason
    UnusableSerial = 5,  // a device is listed without a serial number of the boot loader's form
    DriverMissing = 6,   // Windows: the device has no WinUSB driver bound, so libusb cannot open it
    NoSpaceForFile = 7,  // the tool could not write what it read: the temporary folder is full
};

Q_DECLARE_METATYPE(DeviceProblem)

// The problem a tool run reports on standard error: AccessDenied, Busy, MultipleDevices,
// DriverMissing, NoSpaceForFile or None.
DeviceProblem reportedProblem(const DfuResult &result);

// Whether the run failed to write its file because the file system is full.
bool reportsNoSpace(const DfuResult &result);

// The problem in words, for the log: "none" for None.
QString problemName(DeviceProblem problem);
