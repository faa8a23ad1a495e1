/*
 * Turns the DFU tool's listing into a verdict on which device may be used. The listing run hands
 * its standard output to the classifier, which keeps the device lines, collects their serials and
 * derives the outcome from the serials and the number of lines. The run then adds the problem,
 * taken from the outcome or from the tool's standard error.
 */
#include "dfu/devicediscovery.h"

#include "dfu/dfurunner.h"

#include <QRegularExpression>

namespace {

// A device has exactly one line per alternate setting; the boot loader lists four.
constexpr int alternateSettingsPerDevice = 4;

// Listings run every half second or so: the patterns are built once and kept.
const QRegularExpression &foundDfuPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^Found DFU: \\[0483:df11\\] ver=2200"));
    return pattern;
}

const QRegularExpression &serialPattern()
{
    static const QRegularExpression pattern(QStringLiteral("serial=\"([0-9a-fA-F]+)\""));
    return pattern;
}

} // namespace

DeviceListing classifyDeviceList(const QString &output)
{
    DeviceListing classified;
    QStringList deviceLines;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (foundDfuPattern().match(line).hasMatch())
            deviceLines << line;
    // Without a device line the record keeps its default outcome, no_dfu_device, and an empty
    // serial list.
    if (deviceLines.isEmpty())
        return classified;

    int countedLines = 0;
    for (const QString &line : qAsConst(deviceLines)) {
        const QRegularExpressionMatch match = serialPattern().match(line);
        if (!match.hasMatch()) {
            classified.lineWithoutSerial = line;
            classified.outcome = no_dfu_device;
            return classified;
        }
        ++countedLines;
        const QString serial = match.captured(1);
        // Compares with the last serial only, which is enough while a device's lines stand
        // together. Lines in the order A, B, A would give three entries, which still count as
        // multiple devices.
        if (classified.serials.isEmpty() || classified.serials.last() != serial)
            classified.serials << serial;
    }

    // One serial alone is not enough: with four lines it is one_dfu_device, while three or eight
    // lines with that serial give invalid_dfu_device.
    if (classified.serials.isEmpty())
        classified.outcome = no_dfu_device;
    else if (classified.serials.size() > 1)
        classified.outcome = multiple_dfu_devices;
    else if (countedLines == alternateSettingsPerDevice)
        classified.outcome = one_dfu_device;
    else
        classified.outcome = invalid_dfu_device;
    return classified;
}

DeviceListing listDevices(DfuRunner &runner)
{
    const DfuResult result = runner.run(list, {});
    DeviceListing listing;
    if (result.exitCode != 0) {
        listing.problem = reportedProblem(result);
    } else {
        listing = classifyDeviceList(result.output);
        // The order matters: a line without a serial also leaves showsOneDevice() false, so it has
        // to be tested before the fallback to standard error.
        if (listing.outcome == multiple_dfu_devices)
            listing.problem = DeviceProblem::MultipleDevices;
        else if (!listing.lineWithoutSerial.isEmpty())
            listing.problem = DeviceProblem::UnusableSerial;
        else if (!listing.showsOneDevice())
            // A device the tool could not open is not listed; only standard error tells of it.
            listing.problem = reportedProblem(result);
    }
    listing.toolText = listing.problem == DeviceProblem::UnusableSerial ? listing.lineWithoutSerial
                                                                        : result.errorOutput;
    return listing;
}
