// Fuzzes the classification of the DFU tool's listing output, read as the runner reads it.

#include "fuzzcheck.h"

#include "dfu/devicediscovery.h"
#include "payload/textfile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// The prefix has to sit at the very start of a line. An indented copy, or one with another ver
// value, is not counted as a device line.
const QString deviceLineStart = QStringLiteral("Found DFU: [0483:df11] ver=2200");
const QString serialStart = QStringLiteral("serial=\"");

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool isHexSerial(const QString &serial)
{
    // The loop below would accept an empty text, so it is refused first.
    if (serial.isEmpty())
        return false;
    for (const QChar c : serial)
        if (!isHexDigit(c))
            return false;
    return true;
}

// The first serial="<hex digits>" in a line, scanning by hand; null when there is none.
QString firstSerial(const QString &line)
{
    // A failed candidate does not end the search: in serial="" serial="2A" the first has no
    // digits, the scan resumes one character on, and the result is 2A.
    for (int at = line.indexOf(serialStart); at >= 0; at = line.indexOf(serialStart, at + 1)) {
        const int digits = at + serialStart.size();
        int stop = digits;
        while (stop < line.size() && isHexDigit(line.at(stop)))
            ++stop;
        if (stop > digits && stop < line.size() && line.at(stop) == QLatin1Char('"'))
            return line.mid(digits, stop - digits);
    }
    return QString();
}

// The classification rules written out without regular expressions.
DeviceListing expectedList(const QString &output)
{
    DeviceListing expected;
    // Counts device lines, repeats included, while serials holds one entry for each run of equal
    // serials.
    int counted = 0;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(deviceLineStart))
            continue;
        const QString serial = firstSerial(line);
        if (serial.isNull()) {
            expected.outcome = no_dfu_device;
            return expected; // serials read before stay
        }
        ++counted;
        // Only neighbours are merged: lines with serials A, A, B, A give A, B, A, which makes the
        // outcome multiple_dfu_devices although two of the entries are equal.
        if (expected.serials.isEmpty() || expected.serials.last() != serial)
            expected.serials << serial;
    }
    if (expected.serials.size() > 1)
        expected.outcome = multiple_dfu_devices;
    else if (expected.serials.size() == 1)
        expected.outcome = counted == 4 ? one_dfu_device : invalid_dfu_device;
    return expected;
}

void check(const std::uint8_t *data, std::size_t size)
{
    // Parser and model both get this one decoded string, so a difference between them comes from
    // the classification and not from the decoding.
    const QString output = utf8UpToNul(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    const DeviceListing list = classifyDeviceList(output);

    for (int i = 0; i < list.serials.size(); ++i) {
        FUZZ_CHECK(isHexSerial(list.serials.at(i)));
        FUZZ_CHECK(output.contains(serialStart + list.serials.at(i) + QLatin1Char('"')));
        FUZZ_CHECK(i == 0 || list.serials.at(i) != list.serials.at(i - 1));
    }
    switch (list.outcome) {
    case one_dfu_device:
    case invalid_dfu_device:
        FUZZ_CHECK(list.serials.size() == 1);
        break;
    case multiple_dfu_devices:
        FUZZ_CHECK(list.serials.size() > 1);
        break;
    case no_dfu_device:
        break; // a device line without a serial ends the listing, keeping the serials before it
    default:
        FUZZ_CHECK(list.outcome >= no_dfu_device && list.outcome <= multiple_dfu_devices);
    }

    // The checks above test properties of the result alone; this comparison also fixes the order
    // of the serials and what an early stop leaves behind. With no device line, expected keeps the
    // outcome a new DeviceListing has.
    const DeviceListing expected = expectedList(output);
    FUZZ_CHECK(list.outcome == expected.outcome);
    FUZZ_CHECK(list.serials == expected.serials);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return runChecked([&] { check(data, size); });
}
