#include "common/fakedfu.h"
#include "common/testmain.h"

#include "dfu/devicediscovery.h"
#include "dfu/deviceproblem.h"

namespace {

// dfu-util 0.11's banner as the Windows build prints it, line ends and all.
const QByteArray windowsBanner =
    "dfu-util 0.11\r\n\r\nCopyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\r\n"
    "Copyright 2010-2021 Tormod Volden and Stefan Schmidt\r\n"
    "This program is Free Software and has ABSOLUTELY NO WARRANTY\r\n"
    "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/\r\n\r\n";

// What the listing writes to standard error on Windows when the boot loader has no WinUSB driver
// bound: libusb's Windows backend has no way to open the device and says it is not supported.
const QString windowsNoDriver = QStringLiteral("dfu-util: Cannot open DFU device 0483:df11 found "
                                               "on devnum 3 (LIBUSB_ERROR_NOT_SUPPORTED)\r\n");

} // namespace

class TestDeviceProblem : public QObject
{
    Q_OBJECT

private slots:
    void reported_data();
    void reported();
    void listingOfUnopenableDevice_data();
    void listingOfUnopenableDevice();
};

void TestDeviceProblem::reported_data()
{
    QTest::addColumn<QString>("errorOutput");
    QTest::addColumn<DeviceProblem>("problem");

    QTest::newRow("windows, no driver bound") << windowsNoDriver << DeviceProblem::DriverMissing;
    QTest::newRow("windows, driver library not found")
        << QStringLiteral("dfu-util: Cannot open DFU device 0483:df11 found on devnum 12 "
                          "(LIBUSB_ERROR_NOT_FOUND)\r\n")
        << DeviceProblem::DriverMissing;
    QTest::newRow("no driver after another line")
        << QStringLiteral("dfu-util: libusb warning\r\n") + windowsNoDriver
        << DeviceProblem::DriverMissing;
    QTest::newRow("linux, no permission")
        << QStringLiteral("dfu-util: Cannot open DFU device 0483:df11 found on devnum 7 "
                          "(LIBUSB_ERROR_ACCESS)\n")
        << DeviceProblem::AccessDenied;
    QTest::newRow("held by another program")
        << QStringLiteral("dfu-util: Cannot claim interface - LIBUSB_ERROR_BUSY\n")
        << DeviceProblem::Busy;
    // Only a device the listing could not open means a missing driver: the same codes from
    // another step are other failures.
    QTest::newRow("not supported elsewhere")
        << QStringLiteral("dfu-util: error get_status LIBUSB_ERROR_NOT_SUPPORTED\r\n")
        << DeviceProblem::None;
    QTest::newRow("not found on another line than the open")
        << QStringLiteral("dfu-util: Cannot open DFU device 0483:df11 found on devnum 3 "
                          "(LIBUSB_ERROR_IO)\r\nLIBUSB_ERROR_NOT_FOUND\r\n")
        << DeviceProblem::None;
    QTest::newRow("open failed for another reason")
        << QStringLiteral("dfu-util: Cannot open DFU device 0483:df11 found on devnum 3 "
                          "(LIBUSB_ERROR_IO)\r\n")
        << DeviceProblem::None;
    QTest::newRow("nothing") << QString() << DeviceProblem::None;
}

void TestDeviceProblem::reported()
{
    QFETCH(QString, errorOutput);
    QFETCH(DeviceProblem, problem);

    DfuResult result;
    result.errorOutput = errorOutput;
    QCOMPARE(reportedProblem(result), problem);
}

// The listing run through the tool: it lists nothing, ends well, and says on standard error why.
void TestDeviceProblem::listingOfUnopenableDevice_data()
{
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<DeviceProblem>("problem");

    QTest::newRow("windows, no driver") << windowsNoDriver.toUtf8() << DeviceProblem::DriverMissing;
    QTest::newRow("no device at all") << QByteArray() << DeviceProblem::None;
}

void TestDeviceProblem::listingOfUnopenableDevice()
{
    QFETCH(QByteArray, errorOutput);
    QFETCH(DeviceProblem, problem);

    FakeDfu fake;
    QVERIFY(fake.isValid());
    fake.setStdout(windowsBanner);
    fake.setStderr(errorOutput);

    const DeviceListing listing = listDevices(fake.tool);
    QCOMPARE(listing.outcome, no_dfu_device);
    QVERIFY(listing.serials.isEmpty());
    QCOMPARE(listing.problem, problem);
}

UPGRADER_TEST_MAIN(TestDeviceProblem)
#include "tst_deviceproblem.moc"
