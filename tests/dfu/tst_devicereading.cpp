/*
 * Runs the device reading functions against a fake tool that serves prepared OTP and flash
 * contents, and checks what they make of them. A data row gives the contents and the expected
 * outcome; the test sets up the fake and the work directory, reads, then compares the result, the
 * filled record, the log and the exact tool invocations. For a full read, the record also goes
 * through the questions of the upgrade flow, and their answer and printed lines are compared.
 * Files of earlier reads are removed before the read, or planted on purpose, because the work
 * directory is shared by the rows.
 */
#include "common/fakedfu.h"
#include "common/logcapture.h"
#include "common/streamcapture.h"
#include "common/testmain.h"
#include "identity/identityfixtures.h"

#include "dfu/devicereading.h"
#include "payload/workdir.h"

using namespace fixtures;

namespace {

constexpr std::uint8_t desiredType = 3;
const QString desiredRevision = QStringLiteral("1.2A");
// The fake prints this on its runs, yet the expected output holds it once even where both the OTP
// and the flash head are read: the outputs of the two runs are not joined.
const QByteArray toolOutput = "dfu upload done\n";

// How often this line is printed tells how far the questions in decide() got: none for a blank
// OTP, one for "invalid", two for "other", three for "same".
QString validTypeLine(int type, int valid, int deviceType)
{
    return QStringLiteral("device_has_valid_type(%1): valid %2, device_type: %3\n")
        .arg(type)
        .arg(valid)
        .arg(deviceType);
}

// The order in which the upgrade flow asks.
QString decide(const DeviceInfo &info)
{
    // Blank has to be told apart by its own flag: the blank row and the unknown-type row both end
    // up valid with device type 0.
    if (device_has_blank_otp(info, desiredType))
        return QStringLiteral("blank");
    if (device_has_invalid_type(info, desiredType))
        return QStringLiteral("invalid");
    if (device_has_other_revision(info, desiredType, desiredRevision))
        return QStringLiteral("other");
    if (device_has_same_revision(info, desiredType, desiredRevision))
        return QStringLiteral("same");
    // Reached after a failed OTP read: a record that is not valid gets a no to all four questions,
    // whatever old type and revision it still holds.
    return QStringLiteral("none");
}

// The info lines of this code, without the runner's announcements and exit lines.
QStringList ownInfoLines(const LogCapture &log)
{
    QStringList lines;
    // Only prefixes are compared, so the runner's lines drop out whatever paths and arguments they
    // carry; the invocations are checked separately through the fake.
    for (const QString &line : log.texts(QStringLiteral("info")))
        if (!line.startsWith(QStringLiteral("Start ")) &&
            !line.startsWith(QStringLiteral("Exit with ")))
            lines << line;
    return lines;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The file object closes on return, which flushes its buffer, so the bytes are in place before
    // a tool run starts.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray flashWith(const QByteArray &block)
{
    // The image is larger than the 2048 bytes the code asks for; a block at offset 392 lies within
    // that head.
    return placed(8192, '\0', 392, block);
}

// The quotes and the backslash-n pairs are literal characters of the log line, unlike the real
// line breaks in the "DeviceInfo:" and "FW info:" texts.
const QString otpValid3 =
    QStringLiteral("\"OTP info:\\nMarker valid\\nProduct: ProductInfo: VRDA (3)\\n\"");
const QString otpInvalid =
    QStringLiteral("\"OTP info:\\nMarker invalid\\nProduct: ProductInfo: invalid (0)\\n\"");
const QString mismatch = QStringLiteral("FW assumed invalid because of product type mismatch.");

const QStringList flashHead = {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                               QStringLiteral("0")};

} // namespace

// Qt Test calls the private slots as tests and feeds each one from the slot of the same name
// ending in _data, if there is one.
class TestDeviceReading : public QObject
{
    Q_OBJECT

private slots:
    void readDeviceInfo_data();
    void readDeviceInfo();
    void readDeviceFwInfo_data();
    void readDeviceFwInfo();
    void toolThatCannotStart();
};

void TestDeviceReading::readDeviceInfo_data()
{
    // Empty means that the fake gets no OTP contents at all. The values of a row must follow the
    // order of these columns.
    QTest::addColumn<QByteArray>("otp");
    QTest::addColumn<QByteArray>("flash");
    // Which upload the fake lets fail, "otp" or "flash"; empty for none.
    QTest::addColumn<QByteArray>("failOn");
    QTest::addColumn<bool>("staleOtp");
    // Reflects the OTP upload alone: a failed flash head upload still gives 0.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<bool>("fwValid");
    // Stays at the "0.9" set before the read unless the firmware block is accepted.
    QTest::addColumn<QString>("fwRevision");
    QTest::addColumn<QStringList>("infoLines");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("printed");

    const QByteArray otp3 = otpArea(0, otpBlock(0x03));
    const QByteArray flash3 = flashWith(fwBlock(0x03, "Kest", "1.2A"));
    const QString out = QString::fromUtf8(toolOutput);
    const QString fw3Text = QStringLiteral("FW info:\n  Type: ProductInfo: VRDA (3)\n  Name: Kest\n"
                                           "  Rev.: 1.2A\n  Details:");
    const QString line = validTypeLine(3, 1, 3);

    // Nothing of the record changes: type 77 and revision "0.9" survive, and the flash is not
    // read.
    QTest::newRow("OTP upload fails")
        << otp3 << flash3 << QByteArray("otp") << false << 1 << false << 77 << false << false
        << "0.9" << QStringList() << out << "none" << validTypeLine(3, 0, 77).repeated(2);

    const QString blankOutput = out + mismatch + "\nOTP containsProductInfo: invalid (0)" +
                                "\nwhereas FW contains\n" + fw3Text;
    // The flash block is sound in itself, but its type 3 does not match the 0 from the blank OTP,
    // so the firmware counts as invalid and its revision is not taken over.
    QTest::newRow("blank OTP, valid flash block")
        << QByteArray(512, char(0xFF)) << flash3 << QByteArray() << false << 0 << true << 0 << true
        << false << "0.9" << QStringList{out + " OTP is blank.\n", otpInvalid, blankOutput}
        << blankOutput << "blank"
        << "";

    QTest::newRow("matching identities")
        << otp3 << flash3 << QByteArray() << false << 0 << true << 3 << false << true << "1.2A"
        << QStringList{otpValid3, "DeviceInfo:\n\tDevice type:\t3\n\tFW_revision:\t1.2A\n", fw3Text}
        << out << "same" << line.repeated(3);

    // Both sides name type 3, but the block's second byte is 01, so the identities differ. The
    // text then adds the raw bytes, which a plain type 3 does not show.
    const QString furtherOutput =
        out + mismatch + "\nOTP containsProductInfo: VRDA (3)\nwhereas FW contains\n" +
        "FW info:\n  Type: ProductInfo: VRDA (3) [03 01 ff ff]\n  Name: Kest\n  Rev.: 1.2A\n"
        "  Details:";
    // Type 3 is the desired one, so the answer is not "invalid"; the revision left at "0.9"
    // differs from "1.2A" and makes it "other".
    QTest::newRow("further bytes differing")
        << otp3 << flashWith(fwBlock(0x03, "Kest", "1.2A", {}, 0x01)) << QByteArray() << false << 0
        << true << 3 << false << false << "0.9" << QStringList{otpValid3, furtherOutput}
        << furtherOutput << "other" << line.repeated(2);

    // The firmware is accepted here, and "1.2a" against "1.2A" still counts as another revision:
    // the comparison is case-sensitive.
    QTest::newRow("revisions differing only in case")
        << otp3 << flashWith(fwBlock(0x03, "Kest", "1.2a")) << QByteArray() << false << 0 << true
        << 3 << false << true << "1.2a"
        << QStringList{otpValid3, "DeviceInfo:\n\tDevice type:\t3\n\tFW_revision:\t1.2a\n",
                       QString(fw3Text).replace("1.2A", "1.2a")}
        << out << "other" << line.repeated(2);

    const QString noBlockOutput = out + mismatch +
                                  "\nOTP containsProductInfo: VRDA (3)\nwhereas FW contains\n" +
                                  "FW info:\n\tInvalid";
    QTest::newRow("no information block in flash")
        << otp3 << QByteArray(4096, '\0') << QByteArray() << false << 0 << true << 3 << false
        << false << "0.9" << QStringList{otpValid3, noBlockOutput} << noBlockOutput << "other"
        << line.repeated(2);
    // Expects the same as a flash without a block: the failure shows in the text and in the
    // invalid firmware, not in the exit code.
    QTest::newRow("flash head upload fails")
        << otp3 << flash3 << QByteArray("flash") << false << 0 << true << 3 << false << false
        << "0.9" << QStringList{otpValid3, noBlockOutput} << noBlockOutput << "other"
        << line.repeated(2);

    const QString unknownOutput = out + mismatch + "\nOTP containsProductInfo: invalid (0)" +
                                  "\nwhereas FW contains\n" + fw3Text;
    // The byte 0x42 is logged as unknown (254) with its raw bytes, but the record gets type 0, as
    // for an invalid OTP.
    QTest::newRow("unknown type in OTP")
        << otpArea(0, otpBlock(0x42)) << flash3 << QByteArray() << false << 0 << true << 0 << false
        << false << "0.9"
        << QStringList{"Unknown device type according to OTP info,  "
                       "\"ProductInfo: unknown (254) [42 ff ff ff]\"",
                       otpInvalid, unknownOutput}
        << unknownOutput << "invalid" << validTypeLine(3, 1, 0);

    // OTP and flash agree on 0x2B, which is 43, so the firmware is valid and "7.0" is taken over.
    // Only the comparison with the desired type 3 makes the answer "invalid".
    QTest::newRow("other product")
        << otpArea(0, otpBlock(0x2B)) << flashWith(fwBlock(0x2B, "Q7", "7.0")) << QByteArray()
        << false << 0 << true << 43 << false << true << "7.0"
        << QStringList{"\"OTP info:\\nMarker valid\\nProduct: ProductInfo: OKMA (43)\\n\"",
                       "DeviceInfo:\n\tDevice type:\t43\n\tFW_revision:\t7.0\n",
                       "FW info:\n  Type: ProductInfo: OKMA (43)\n  Name: Q7\n  Rev.: 7.0\n"
                       "  Details:"}
        << out << "invalid" << validTypeLine(3, 1, 43);

    // The upload reports success without writing. The earlier file names type 3, so an expected
    // type of 0 means that its contents must not be taken for this device's.
    QTest::newRow("OTP upload writes nothing, earlier OTP file present")
        << QByteArray() << flash3 << QByteArray() << true << 0 << true << 0 << false << false
        << "0.9" << QStringList{otpInvalid, unknownOutput} << unknownOutput << "invalid"
        << validTypeLine(3, 1, 0);
}

void TestDeviceReading::readDeviceInfo()
{
    QFETCH(QByteArray, otp);
    QFETCH(QByteArray, flash);
    QFETCH(QByteArray, failOn);
    QFETCH(bool, staleOtp);
    QFETCH(int, exitCode);
    QFETCH(bool, valid);
    QFETCH(int, deviceType);
    QFETCH(bool, blank);
    QFETCH(bool, fwValid);
    QFETCH(QString, fwRevision);
    QFETCH(QStringList, infoLines);
    QFETCH(QString, output);
    QFETCH(QString, decision);
    QFETCH(QString, printed);

    FakeDfu fake;
    QVERIFY(fake.isValid());
    fake.setStdout(toolOutput);
    if (!otp.isEmpty())
        fake.setOtp(otp);
    fake.setFlash(flash);
    if (!failOn.isEmpty())
        fake.failOn(failOn);
    const QString otpPath = workDirFilePath(uploadedOtpFileName);
    const QString headPath = workDirFilePath(uploadedFwInfoFileName);
    // An earlier row may have left its OTP file here; without this, rows would depend on their
    // order.
    QFile::remove(otpPath);
    if (staleOtp)
        QVERIFY(writeFile(otpPath, otpArea(0, otpBlock(0x03))));

    // What the worker's record may hold from before; a failed read leaves it as it is.
    DeviceInfo info;
    info.FW_revision = QStringLiteral("0.9");
    info.device_type = 77;

    LogCapture log;
    // The leading :: is needed: inside the class the plain name means the test slot, which hides
    // the function under test.
    const DfuResult result = ::readDeviceInfo(fake.tool, info);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.output, output);
    QCOMPARE(info.valid, valid);
    QCOMPARE(int(info.device_type), deviceType);
    QCOMPARE(info.otp.blank, blank);
    QCOMPARE(info.fw.valid, fwValid);
    QCOMPARE(info.FW_revision, fwRevision);
    QCOMPARE(ownInfoLines(log), infoLines);

    const QStringList otpRun = {"-d", "0483", "-a", "2", "-s", "0x1FFF7800:512", "-U", otpPath};
    const QStringList headRun = {"-d", "0483", "-a", "0", "-s", "0x08000000:2048", "-U", headPath};
    // The OTP is read first, and the flash head only if that succeeded.
    const QList<QStringList> runs =
        exitCode == 0 ? QList<QStringList>{otpRun, headRun} : QList<QStringList>{otpRun};
    QCOMPARE(fake.invocations(), runs);

    // Capturing starts after the read, so the text holds only what the questions in decide()
    // print.
    StdoutCapture out;
    QVERIFY(out.isActive());
    const QString decided = decide(info);
    QCOMPARE(out.text(), printed);
    QCOMPARE(decided, decision);
}

void TestDeviceReading::readDeviceFwInfo_data()
{
    QTest::addColumn<QByteArray>("flash");
    QTest::addColumn<QByteArray>("failOn");
    QTest::addColumn<bool>("staleHead");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("revision");

    const QByteArray withBlock =
        fixtures::placed(8192, '\0', 392, fixtures::fwBlock(0x03, "Kest", "1.2A"));
    QTest::newRow("block in the head") << withBlock << QByteArray() << false << true << "1.2A";
    QTest::newRow("upload fails") << withBlock << QByteArray("flash") << false << false << "";
    // The earlier head holds a block with revision "0.1"; the result must be invalid and without a
    // revision all the same.
    QTest::newRow("tool writes nothing, earlier head present")
        << QByteArray() << QByteArray() << true << false << "";
}

void TestDeviceReading::readDeviceFwInfo()
{
    QFETCH(QByteArray, flash);
    QFETCH(QByteArray, failOn);
    QFETCH(bool, staleHead);
    QFETCH(bool, valid);
    QFETCH(QString, revision);

    FakeDfu fake;
    QVERIFY(fake.isValid());
    if (!flash.isEmpty())
        fake.setFlash(flash);
    if (!failOn.isEmpty())
        fake.failOn(failOn);
    const QString head = workDirFilePath(uploadedFwInfoFileName);
    QFile::remove(head);
    if (staleHead)
        QVERIFY(writeFile(head, fixtures::fwBlock(0x03, "old", "0.1")));

    const FW_Info info = ::readDeviceFwInfo(fake.tool);
    QCOMPARE(info.valid, valid);
    QCOMPARE(info.revision, revision);
    const QStringList run =
        flashHead + QStringList{QStringLiteral("-s"), QStringLiteral("0x08000000:2048"),
                                QStringLiteral("-U"), head};
    // Exactly one run is expected: this function reads the flash head without touching the OTP.
    QCOMPARE(fake.invocations(), QList<QStringList>{run});
}

// The runner reports a tool that cannot be started with a non-zero code: nothing counts as read.
void TestDeviceReading::toolThatCannotStart()
{
    FakeDfu fake;
    QVERIFY(fake.isValid());
    const QString missingTool = fake.path(QStringLiteral("no-such-tool"));
    // Swaps the program and keeps the arguments for both kinds of upload, so neither the OTP nor
    // the flash head can be read.
    for (const DfuCommand command : {upload_OTP, upload_FW_info})
        fake.tool.setInvocation(command, {missingTool, fake.tool.invocation(command).arguments});

    QVERIFY(!::readDeviceFwInfo(fake.tool).valid);
    DeviceInfo info;
    info.device_type = 77;
    QVERIFY(::readDeviceInfo(fake.tool, info).exitCode != 0);
    QVERIFY(!info.valid);
    // The type set beforehand is still there, as after an upload that ran and failed.
    QCOMPARE(int(info.device_type), 77);
}

// The .moc include below is needed because the Q_OBJECT class is defined in a source file, not in
// a header.
UPGRADER_TEST_MAIN(TestDeviceReading)
#include "tst_devicereading.moc"
