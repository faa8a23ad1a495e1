#include "dfu/deviceproblem.h"

namespace {

// The texts dfu-util writes to standard error (its messages carry a "dfu-util: " prefix).
const QString accessDeniedText = QStringLiteral("LIBUSB_ERROR_ACCESS");
const QString busyText = QStringLiteral("LIBUSB_ERROR_BUSY");
const QString moreThanOneText = QStringLiteral("More than one DFU capable USB device found");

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
    return DeviceProblem::None;
}
