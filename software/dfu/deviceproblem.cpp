#include "dfu/deviceproblem.h"

#include <QVector>

namespace {

// The texts dfu-util writes to standard error (its messages carry a "dfu-util: " prefix).
const QString accessDeniedText = QStringLiteral("LIBUSB_ERROR_ACCESS");
const QString busyText = QStringLiteral("LIBUSB_ERROR_BUSY");
const QString moreThanOneText = QStringLiteral("More than one DFU capable USB device found");

// A listing that finds the device but cannot open it: "dfu-util: Cannot open DFU device
// 0483:df11 found on devnum 3 (LIBUSB_ERROR_NOT_SUPPORTED)". On Windows, libusb opens a device
// only through a driver it knows (WinUSB, libusbK, libusb0): a device with none bound, or with
// another one, gives LIBUSB_ERROR_NOT_SUPPORTED; LIBUSB_ERROR_NOT_FOUND when the driver's own
// library cannot be found. Either way the user has to bind WinUSB to the device.
const QString cannotOpenText = QStringLiteral("Cannot open DFU device");
const QString driverMissingCodes[] = {QStringLiteral("(LIBUSB_ERROR_NOT_SUPPORTED)"),
                                      QStringLiteral("(LIBUSB_ERROR_NOT_FOUND)")};

// What the tool reports (through strerror) when the target file cannot be written.
const QString noSpaceTexts[] = {QStringLiteral("No space left on device"),
                                QStringLiteral("Disk quota exceeded")};

bool reportsDriverMissing(const QString &text)
{
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n'))) {
        if (!line.contains(cannotOpenText))
            continue;
        for (const QString &code : driverMissingCodes)
            if (line.contains(code))
                return true;
    }
    return false;
}

} // namespace

DeviceProblem reportedProblem(const DfuResult &result)
{
    const QString &text = result.errorOutput;
    if (text.contains(accessDeniedText))
        return DeviceProblem::AccessDenied;
    if (text.contains(busyText))
        return DeviceProblem::Busy;
    if (text.contains(moreThanOneText))
        return DeviceProblem::MultipleDevices;
    if (reportsDriverMissing(text))
        return DeviceProblem::DriverMissing;
    if (reportsNoSpace(result))
        return DeviceProblem::NoSpaceForFile;
    return DeviceProblem::None;
}

bool reportsNoSpace(const DfuResult &result)
{
    for (const QString &text : noSpaceTexts)
        if (result.errorOutput.contains(text))
            return true;
    return false;
}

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
