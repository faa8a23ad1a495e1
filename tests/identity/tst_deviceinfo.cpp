#include "common/logcapture.h"
#include "common/streamcapture.h"
#include "common/testmain.h"
#include "identity/fakedfu.h"
#include "identity/identityfixtures.h"

#include "identity/deviceinfo.h"
#include "payload/workdir.h"

#include <QProcess>

using namespace fixtures;

namespace {

constexpr std::uint8_t desiredType = 3;
const QString desiredRevision = QStringLiteral("1.2A");
const QByteArray toolOutput = "dfu upload done\n";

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
    if (device_has_blank_otp(info, desiredType))
        return QStringLiteral("blank");
    if (device_has_invalid_type(info, desiredType))
        return QStringLiteral("invalid");
    if (device_has_other_revision(info, desiredType, desiredRevision))
        return QStringLiteral("other");
    if (device_has_same_revision(info, desiredType, desiredRevision))
        return QStringLiteral("same");
    return QStringLiteral("none");
}

// The info lines of this code, without the runner's announcements and exit lines.
QStringList ownInfoLines(const LogCapture &log)
{
    QStringList lines;
    for (const QString &line : log.texts(QStringLiteral("info")))
        if (!line.startsWith(QStringLiteral("Start ")) &&
            !line.startsWith(QStringLiteral("Exit with ")))
            lines << line;
    return lines;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray flashWith(const QByteArray &block)
{
    return placed(8192, '\0', 392, block);
}

const QString otpValid3 =
    QStringLiteral("\"OTP info:\\nMarker valid\\nProduct: ProductInfo: VRDA (3)\\n\"");
const QString otpInvalid =
    QStringLiteral("\"OTP info:\\nMarker invalid\\nProduct: ProductInfo: invalid (0)\\n\"");
const QString mismatch = QStringLiteral("FW assumed invalid because of product type mismatch.");

} // namespace

class TestDeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    void resetState();
    void toStringAndDebugStream();
    void predicates_data();
    void predicates();
    void readDeviceInfo_data();
    void readDeviceInfo();
    void desiredFwInfoIsReadOnce();
};

void TestDeviceInfo::resetState()
{
    const DeviceInfo info;
    QVERIFY(!info.valid);
    QVERIFY(info.FW_revision.isEmpty());
    QVERIFY(!info.otp.valid);
    QVERIFY(!info.otp.blank);
    QCOMPARE(info.otp.product, ProductInfo());
    QVERIFY(!info.fw.valid);
    QCOMPARE(info.fw.product, ProductInfo());
    QCOMPARE(int(info.device_type), 0);
}

void TestDeviceInfo::toStringAndDebugStream()
{
    DeviceInfo info;
    QCOMPARE(info.toString(), QStringLiteral("DeviceInfo:\nInvalid"));
    info.valid = true;
    info.device_type = 140;
    info.FW_revision = QStringLiteral("2.4.1");
    const QString text =
        QStringLiteral("DeviceInfo:\n\tDevice type:\t140\n\tFW_revision:\t2.4.1\n");
    QCOMPARE(info.toString(), text);

    LogCapture log;
    qInfo() << info << QStringLiteral("after");
    QCOMPARE(log.texts(QStringLiteral("info")), QStringList{text + QStringLiteral(" \"after\"")});
}

void TestDeviceInfo::predicates_data()
{
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QString>("printed");

    QTest::newRow("valid type: same type")
        << "valid" << true << 3 << false << "1.2A" << 3 << true << validTypeLine(3, 1, 3);
    QTest::newRow("valid type: type above 127")
        << "valid" << true << 140 << false << "" << 140 << true << validTypeLine(140, 1, 140);
    QTest::newRow("valid type: other type")
        << "valid" << true << 43 << false << "" << 3 << false << validTypeLine(3, 1, 43);
    QTest::newRow("valid type: record not read")
        << "valid" << false << 3 << false << "" << 3 << false << validTypeLine(3, 0, 3);
    QTest::newRow("blank OTP") << "blank" << true << 0 << true << "" << 3 << true << "";
    QTest::newRow("OTP not blank") << "blank" << true << 3 << false << "" << 3 << false << "";
    QTest::newRow("invalid type: unusable block")
        << "invalid" << true << 0 << false << "" << 3 << true << validTypeLine(3, 1, 0);
    QTest::newRow("invalid type: other product")
        << "invalid" << true << 43 << false << "" << 3 << true << validTypeLine(3, 1, 43);
    QTest::newRow("invalid type: right product")
        << "invalid" << true << 3 << false << "" << 3 << false << validTypeLine(3, 1, 3);
    QTest::newRow("invalid type: record not read")
        << "invalid" << false << 43 << false << "" << 3 << false << "";
    QTest::newRow("other revision: differs in case")
        << "other" << true << 3 << false << "1.2a" << 3 << true << validTypeLine(3, 1, 3);
    QTest::newRow("other revision: none read")
        << "other" << true << 3 << false << "" << 3 << true << validTypeLine(3, 1, 3);
    QTest::newRow("other revision: same revision")
        << "other" << true << 3 << false << "1.2A" << 3 << false << validTypeLine(3, 1, 3);
    QTest::newRow("other revision: other product")
        << "other" << true << 43 << false << "9.9" << 3 << false << validTypeLine(3, 1, 43);
    QTest::newRow("other revision: record not read")
        << "other" << false << 3 << false << "9.9" << 3 << false << validTypeLine(3, 0, 3);
    QTest::newRow("same revision: equal texts")
        << "same" << true << 3 << false << "1.2A" << 3 << true << validTypeLine(3, 1, 3);
    QTest::newRow("same revision: differs in case")
        << "same" << true << 3 << false << "1.2a" << 3 << false << validTypeLine(3, 1, 3);
    QTest::newRow("same revision: other product")
        << "same" << true << 43 << false << "1.2A" << 3 << false << validTypeLine(3, 1, 43);
}

void TestDeviceInfo::predicates()
{
    QFETCH(QString, predicate);
    QFETCH(bool, valid);
    QFETCH(int, deviceType);
    QFETCH(bool, blank);
    QFETCH(QString, revision);
    QFETCH(int, type);
    QFETCH(bool, holds);
    QFETCH(QString, printed);

    DeviceInfo info;
    info.valid = valid;
    info.device_type = std::uint8_t(deviceType);
    info.otp.blank = blank;
    info.FW_revision = revision;
    const std::uint8_t t = std::uint8_t(type);

    StdoutCapture out;
    QVERIFY(out.isActive());
    bool result = false;
    if (predicate == QLatin1String("valid"))
        result = device_has_valid_type(info, t);
    else if (predicate == QLatin1String("blank"))
        result = device_has_blank_otp(info, t);
    else if (predicate == QLatin1String("invalid"))
        result = device_has_invalid_type(info, t);
    else if (predicate == QLatin1String("other"))
        result = device_has_other_revision(info, t, desiredRevision);
    else
        result = device_has_same_revision(info, t, desiredRevision);
    const QString written = out.text();

    QCOMPARE(result, holds);
    QCOMPARE(written, printed);
}

void TestDeviceInfo::readDeviceInfo_data()
{
    QTest::addColumn<QByteArray>("otp");
    QTest::addColumn<QByteArray>("flash");
    QTest::addColumn<QByteArray>("failOn");
    QTest::addColumn<bool>("staleOtp");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<bool>("fwValid");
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

    QTest::newRow("OTP upload fails")
        << otp3 << flash3 << QByteArray("otp") << false << 1 << false << 77 << false << false
        << "0.9" << QStringList() << out << "none" << validTypeLine(3, 0, 77).repeated(2);

    const QString blankOutput = out + mismatch + "\nOTP containsProductInfo: invalid (0)" +
                                "\nwhereas FW contains\n" + fw3Text;
    QTest::newRow("blank OTP, valid flash block")
        << QByteArray(512, char(0xFF)) << flash3 << QByteArray() << false << 0 << true << 0 << true
        << false << "0.9" << QStringList{out + " OTP is blank.\n", otpInvalid, blankOutput}
        << blankOutput << "blank"
        << "";

    QTest::newRow("matching identities")
        << otp3 << flash3 << QByteArray() << false << 0 << true << 3 << false << true << "1.2A"
        << QStringList{otpValid3, "DeviceInfo:\n\tDevice type:\t3\n\tFW_revision:\t1.2A\n", fw3Text}
        << out << "same" << line.repeated(3);

    const QString furtherOutput =
        out + mismatch + "\nOTP containsProductInfo: VRDA (3)\nwhereas FW contains\n" +
        "FW info:\n  Type: ProductInfo: VRDA (3) [03 01 ff ff]\n  Name: Kest\n  Rev.: 1.2A\n"
        "  Details:";
    QTest::newRow("further bytes differing")
        << otp3 << flashWith(fwBlock(0x03, "Kest", "1.2A", {}, 0x01)) << QByteArray() << false << 0
        << true << 3 << false << false << "0.9" << QStringList{otpValid3, furtherOutput}
        << furtherOutput << "other" << line.repeated(2);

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
    QTest::newRow("flash head upload fails")
        << otp3 << flash3 << QByteArray("flash") << false << 0 << true << 3 << false << false
        << "0.9" << QStringList{otpValid3, noBlockOutput} << noBlockOutput << "other"
        << line.repeated(2);

    const QString unknownOutput = out + mismatch + "\nOTP containsProductInfo: invalid (0)" +
                                  "\nwhereas FW contains\n" + fw3Text;
    QTest::newRow("unknown type in OTP")
        << otpArea(0, otpBlock(0x42)) << flash3 << QByteArray() << false << 0 << true << 0 << false
        << false << "0.9"
        << QStringList{"Unknown device type according to OTP info,  "
                       "\"ProductInfo: unknown (254) [42 ff ff ff]\"",
                       otpInvalid, unknownOutput}
        << unknownOutput << "invalid" << validTypeLine(3, 1, 0);

    QTest::newRow("other product")
        << otpArea(0, otpBlock(0x2B)) << flashWith(fwBlock(0x2B, "Q7", "7.0")) << QByteArray()
        << false << 0 << true << 43 << false << true << "7.0"
        << QStringList{"\"OTP info:\\nMarker valid\\nProduct: ProductInfo: OKMA (43)\\n\"",
                       "DeviceInfo:\n\tDevice type:\t43\n\tFW_revision:\t7.0\n",
                       "FW info:\n  Type: ProductInfo: OKMA (43)\n  Name: Q7\n  Rev.: 7.0\n"
                       "  Details:"}
        << out << "invalid" << validTypeLine(3, 1, 43);

    QTest::newRow("OTP upload writes nothing, earlier OTP file present")
        << QByteArray() << flash3 << QByteArray() << true << 0 << true << 0 << false << false
        << "0.9" << QStringList{otpInvalid, unknownOutput} << unknownOutput << "invalid"
        << validTypeLine(3, 1, 0);
}

void TestDeviceInfo::readDeviceInfo()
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
    QFile::remove(otpPath);
    if (staleOtp)
        QVERIFY(writeFile(otpPath, otpArea(0, otpBlock(0x03))));

    // What the worker's record may hold from before; a failed read leaves it as it is.
    DeviceInfo info;
    info.FW_revision = QStringLiteral("0.9");
    info.device_type = 77;

    LogCapture log;
    const DfuResult result = ::readDeviceInfo(info);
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
    const QList<QStringList> runs =
        exitCode == 0 ? QList<QStringList>{otpRun, headRun} : QList<QStringList>{otpRun};
    QCOMPARE(fake.invocations(), runs);

    StdoutCapture out;
    QVERIFY(out.isActive());
    const QString decided = decide(info);
    QCOMPARE(out.text(), printed);
    QCOMPARE(decided, decision);
}

void TestDeviceInfo::desiredFwInfoIsReadOnce()
{
    const QString path = workDirFilePath(firmwareBinFileName);
    const auto build = [&path](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral(IMAGEBUILDER_PATH),
                                 QStringList{"--bin", path, "--size", "4096"} + arguments);
    };
    QCOMPARE(build({"--type", "43", "--name", "Q7 firmware", "--revision", "3.1.4", "--detail",
                    "Board=C"}),
             0);

    LogCapture log;
    const FW_Info first = desiredFwInfo();
    QVERIFY(first.valid);
    QCOMPARE(int(first.product.type), 43);
    QCOMPARE(first.revision, QStringLiteral("3.1.4"));

    QCOMPARE(build({"--type", "3", "--revision", "9.9"}), 0);
    const FW_Info second = desiredFwInfo();
    QCOMPARE(int(second.product.type), 43);
    QCOMPARE(second.revision, QStringLiteral("3.1.4"));
    QCOMPARE(log.texts(QStringLiteral("debug")),
             QStringList{"Reading desired FW_Info from  \"" + path + "\""});

    // Start-up's line: the record in a message that is in no-quote mode already.
    qInfo().noquote() << "Desired (embedded)" << second;
    QCOMPARE(log.texts(QStringLiteral("info")),
             QStringList{QStringLiteral("Desired (embedded) FW info:\n"
                                        "  Type: ProductInfo: OKMA (43)\n"
                                        "  Name: Q7 firmware\n"
                                        "  Rev.: 3.1.4\n"
                                        "  Details:\n"
                                        "    Board") +
                         QString(26, QLatin1Char(' ')) + QStringLiteral(": C") +
                         QString(30, QLatin1Char(' '))});
}

UPGRADER_TEST_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
