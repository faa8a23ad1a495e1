/*
 * Checks how a dfu-util listing becomes a DeviceListing, in two stages. Small helpers build
 * listing text, which first goes straight to classifyDeviceList as a string. Then a scripted tool
 * prints such text for listDevices, so that the exit code, the arguments and standard error count
 * as well. Every test function that runs the tool makes its own FakeDfu per data row, and sets the
 * answers before calling listDevices, so no row sees another's files or recorded runs.
 */
#include "common/fakedfu.h"
#include "common/logcapture.h"
#include "common/testmain.h"

#include "dfu/devicediscovery.h"

// Lets the enum travel in a QVariant, which the test data columns and QFETCH need; it has to come
// before their first use with this type.
Q_DECLARE_METATYPE(DfuListOutcome)

namespace {

// One line of dfu-util's listing: one alternate setting of a device.
QString deviceLine(const QString &serial, int alt = 0, const QString &head = QString())
{
    const QString start = head.isEmpty() ? QStringLiteral("Found DFU: [0483:df11] ver=2200") : head;
    // The arg() calls bind to the literal alone, before the +, so a percent sign in start is never
    // taken for a placeholder.
    return start + QStringLiteral(", devnum=7, cfg=1, intf=0, path=\"1-1.4\", alt=%1, "
                                  "name=\"@Internal Flash  /0x08000000/04*016Kg\", "
                                  "serial=\"%2\"")
                       .arg(alt)
                       .arg(serial);
}

// The default of four lines is what the classifier accepts as one device; the rows with 3 and 5
// lines expect invalid_dfu_device.
QString device(const QString &serial, int lines = 4)
{
    QStringList out;
    for (int alt = 0; alt < lines; ++alt)
        out << deviceLine(serial, alt);
    // The closing newline lets two devices be joined with a plain +, without the last line of one
    // running into the first of the next.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Text that must not count as device lines: put before a device it changes nothing, and alone it
// gives no_dfu_device.
const QString banner =
    QStringLiteral("dfu-util 0.9\n\nCopyright 2005-2009 Weston Schmidt, Harald Welte and "
                   "OpenMoko Inc.\n\n");

} // namespace

// Qt Test runs the private slots as tests and pairs each with its data function by name, so a slot
// and its _data twin must be renamed together.
class TestDeviceDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void listDevicesRuns_data();
    void listDevicesRuns();
    void listDevicesToolMissing();
    void listDevicesExplains_data();
    void listDevicesExplains();
};

void TestDeviceDiscovery::classify_data()
{
    // The rows below stream their values in this column order, and QFETCH looks the columns up by
    // these names and types.
    QTest::addColumn<QString>("output");
    QTest::addColumn<DfuListOutcome>("outcome");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("lineWithoutSerial");

    const QString a = QStringLiteral("336A35633337");
    const QString b = QStringLiteral("206F32793436");
    // The serial "UNKNOWN" counts as no serial at all.
    const QString noSerial =
        QStringLiteral("Found DFU: [0483:df11] ver=2200, devnum=7, alt=2, serial=\"UNKNOWN\"");

    QTest::newRow("four lines one serial")
        << banner + device(a) << one_dfu_device << QStringList{a} << QString();
    // The expected serial is unchanged, so no carriage return may end up in it.
    QTest::newRow("four lines with carriage returns")
        << QString(banner + device(a)).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
        << one_dfu_device << QStringList{a} << QString();
    QTest::newRow("three lines") << device(a, 3) << invalid_dfu_device << QStringList{a}
                                 << QString();
    QTest::newRow("five lines") << device(a, 5) << invalid_dfu_device << QStringList{a}
                                << QString();
    QTest::newRow("A then B") << device(a) + device(b) << multiple_dfu_devices << QStringList{a, b}
                              << QString();
    // Only neighbouring lines with the same serial merge into one entry: four lines of A give {A},
    // but A, B, A gives {A, B, A}.
    QTest::newRow("A B A") << deviceLine(a) + "\n" + deviceLine(b) + "\n" + deviceLine(a)
                           << multiple_dfu_devices << QStringList{a, b, a} << QString();
    QTest::newRow("upper-case serial") << device(QStringLiteral("ABCDEF012345")) << one_dfu_device
                                       << QStringList{QStringLiteral("ABCDEF012345")} << QString();
    QTest::newRow("lower-case serial") << device(QStringLiteral("abcdef012345")) << one_dfu_device
                                       << QStringList{QStringLiteral("abcdef012345")} << QString();
    // Serials compare case-sensitively: 2 + 2 lines make the four of one device, yet these are two
    // devices.
    QTest::newRow("serials differing in case only")
        << device(QStringLiteral("abcdef"), 2) + device(QStringLiteral("ABCDEF"), 2)
        << multiple_dfu_devices << QStringList{QStringLiteral("abcdef"), QStringLiteral("ABCDEF")}
        << QString();
    // One line without a serial spoils the whole listing, even after four good lines. The serial
    // already found stays in the list, and the offending line is returned whole, without its
    // newline.
    QTest::newRow("a line without serial") << device(a) + noSerial + "\n"
                                           << no_dfu_device << QStringList{a} << noSerial;
    QTest::newRow("another version")
        << device(a).replace(QStringLiteral("ver=2200"), QStringLiteral("ver=2100"))
        << no_dfu_device << QStringList() << QString();
    QTest::newRow("another USB ID")
        << device(a).replace(QStringLiteral("0483:df11"), QStringLiteral("0483:df12"))
        << no_dfu_device << QStringList() << QString();
    // A device line has to begin at the very start of the line; one leading space is enough to
    // have it ignored.
    QTest::newRow("device lines indented")
        << device(a).replace(QStringLiteral("Found"), QStringLiteral(" Found")) << no_dfu_device
        << QStringList() << QString();
    QTest::newRow("empty output") << QString() << no_dfu_device << QStringList() << QString();
    QTest::newRow("banner only") << banner << no_dfu_device << QStringList() << QString();
}

void TestDeviceDiscovery::classify()
{
    QFETCH(QString, output);
    QFETCH(DfuListOutcome, outcome);
    QFETCH(QStringList, serials);
    QFETCH(QString, lineWithoutSerial);

    // Listings repeat every second: classifying one logs nothing.
    LogCapture log;
    const DeviceListing list = classifyDeviceList(output);
    QCOMPARE(list.outcome, outcome);
    QCOMPARE(list.serials, serials);
    QCOMPARE(list.lineWithoutSerial, lineWithoutSerial);
    QCOMPARE(log.lines(), QStringList());
}

void TestDeviceDiscovery::listDevicesRuns_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<DfuListOutcome>("outcome");
    QTest::addColumn<QStringList>("serials");

    const QString a = QStringLiteral("336A35633337");
    QTest::newRow("one device") << (banner + device(a)).toUtf8() << 0 << one_dfu_device
                                << QStringList{a};
    QTest::newRow("invalid device")
        << (banner + device(a, 5)).toUtf8() << 0 << invalid_dfu_device << QStringList{a};
    QTest::newRow("two devices") << (device(a) + device(QStringLiteral("0B"))).toUtf8() << 0
                                 << multiple_dfu_devices << QStringList{a, QStringLiteral("0B")};
    QTest::newRow("empty output") << QByteArray() << 0 << no_dfu_device << QStringList();
    // The output alone would classify as one device. A non-zero exit code overrides it, and the
    // serials stay empty too.
    QTest::newRow("tool fails after listing a device")
        << device(a).toUtf8() << 74 << no_dfu_device << QStringList();
}

void TestDeviceDiscovery::listDevicesRuns()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(DfuListOutcome, outcome);
    QFETCH(QStringList, serials);

    FakeDfu fake;
    QVERIFY(fake.isValid());
    fake.setStdout(output);
    // failOn creates the fail-list file whatever the code, so it is called only for rows that
    // expect a failing run.
    if (exitCode != 0)
        fake.failOn("list", exitCode);

    const DeviceListing listing = listDevices(fake.tool);
    QCOMPARE(listing.outcome, outcome);
    QCOMPARE(listing.serials, serials);
    // Compares the complete list of runs, so a second run, or an extra argument, fails the test as
    // well.
    QCOMPARE(fake.invocations(), (QList<QStringList>{{QStringLiteral("-d"), QStringLiteral("0483"),
                                                      QStringLiteral("-l")}}));
}

void TestDeviceDiscovery::listDevicesToolMissing()
{
    FakeDfu fake;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Replaces the program only and keeps the arguments of the list command. The path lies in a
    // fresh, empty directory, so nothing can exist there.
    fake.tool.setInvocation(
        list, {dir.filePath(QStringLiteral("no-such-tool")), fake.tool.invocation(list).arguments});

    const DeviceListing listing = listDevices(fake.tool);
    QCOMPARE(listing.outcome, no_dfu_device);
    QVERIFY(listing.serials.isEmpty());
}

// Why no device can be used, and what explains it: the tool's standard error, or, for a device
// without a usable serial, its listing line.
void TestDeviceDiscovery::listDevicesExplains_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<DeviceProblem>("problem");
    QTest::addColumn<QString>("toolText");

    const QString a = QStringLiteral("336A35633337");
    const QString noSerial =
        QStringLiteral("Found DFU: [0483:df11] ver=2200, devnum=7, alt=2, serial=\"UNKNOWN\"");
    const QByteArray denied = "dfu-util: Cannot open device: LIBUSB_ERROR_ACCESS\n";
    QTest::newRow("one device") << (banner + device(a)).toUtf8() << QByteArray() << 0
                                << DeviceProblem::None << QString();
    QTest::newRow("no permission") << banner.toUtf8() << denied << 0 << DeviceProblem::AccessDenied
                                   << QString::fromUtf8(denied);
    // Same expectation as with exit code 0: a failing run still has its standard error examined
    // for the reason.
    QTest::newRow("no permission, the tool failing")
        << banner.toUtf8() << denied << 74 << DeviceProblem::AccessDenied
        << QString::fromUtf8(denied);
    QTest::newRow("two devices") << (device(a) + device(QStringLiteral("0B"))).toUtf8()
                                 << QByteArray() << 0 << DeviceProblem::MultipleDevices
                                 << QString();
    // Both explanations are present here, and the line without a serial wins over the access
    // error; toolText is then that line, not the standard error.
    QTest::newRow("a line without serial, and standard error")
        << (device(a) + noSerial + "\n").toUtf8() << denied << 0 << DeviceProblem::UnusableSerial
        << noSerial;
}

void TestDeviceDiscovery::listDevicesExplains()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errorOutput);
    QFETCH(int, exitCode);
    QFETCH(DeviceProblem, problem);
    QFETCH(QString, toolText);

    FakeDfu fake;
    QVERIFY(fake.isValid());
    fake.setStdout(output);
    fake.setStderr(errorOutput);
    if (exitCode != 0)
        fake.failOn("list", exitCode);

    const DeviceListing listing = listDevices(fake.tool);
    QCOMPARE(listing.problem, problem);
    // For an access error this is the standard error unaltered, final newline included; it is
    // empty when there is no problem or when several devices are listed.
    QCOMPARE(listing.toolText, toolText);
}

// Supplies main(). The moc output is included after it because the Q_OBJECT class is defined in
// this source file, not in a header.
UPGRADER_TEST_MAIN(TestDeviceDiscovery)
#include "tst_devicediscovery.moc"
