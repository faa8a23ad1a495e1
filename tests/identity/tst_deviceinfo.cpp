/*
 * Tests the device record and the decisions taken from it: its state when new, its text, the
 * predicates that compare it with a wanted product type and revision, and the cached record of the
 * desired firmware. The predicates are driven by a table in which each row gives the fields of a
 * DeviceInfo, the type asked for, the expected answer and the exact text expected on standard
 * output. The last test builds real image files with a separate program and depends on nothing in
 * the process having asked for the desired firmware before it.
 */
#include "common/logcapture.h"
#include "common/streamcapture.h"
#include "common/testmain.h"

#include "identity/deviceinfo.h"
#include "payload/workdir.h"

#include <QProcess>

namespace {

constexpr std::uint8_t desiredType = 3;
// Passed to both revision predicates. Rows that should match it spell it exactly, and "1.2a"
// differs in case only.
const QString desiredRevision = QStringLiteral("1.2A");

// The line expected from device_has_valid_type. The first number is the type asked for and the
// last is the device's own, so validTypeLine(3, 1, 43) describes a device of type 43 tested for
// type 3.
QString validTypeLine(int type, int valid, int deviceType)
{
    return QStringLiteral("device_has_valid_type(%1): valid %2, device_type: %3\n")
        .arg(type)
        .arg(valid)
        .arg(deviceType);
}

} // namespace

// Qt Test runs the slots in the order declared and feeds predicates from predicates_data by its
// name, so the two must be renamed together.
class TestDeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    void resetState();
    void toStringAndDebugStream();
    void predicates_data();
    void predicates();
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
    // With valid false the text stops at this word and shows none of the other fields.
    QCOMPARE(info.toString(), QStringLiteral("DeviceInfo:\nInvalid"));
    info.valid = true;
    // A type above 127 shows that the byte is printed as an unsigned number; read as signed it
    // would come out as -116.
    info.device_type = 140;
    info.FW_revision = QStringLiteral("2.4.1");
    const QString text =
        QStringLiteral("DeviceInfo:\n\tDevice type:\t140\n\tFW_revision:\t2.4.1\n");
    QCOMPARE(info.toString(), text);

    LogCapture log;
    qInfo() << info << QStringLiteral("after");
    // The record appears without quotes, while the string after it still gets its space and
    // quotes. The stream operator must therefore leave the caller's quoting and spacing as they
    // were.
    QCOMPARE(log.texts(QStringLiteral("info")), QStringList{text + QStringLiteral(" \"after\"")});
}

// The columns valid, deviceType, blank and revision fill the record, type is the argument, and
// holds and printed are the results. An empty printed means that the predicate must write nothing.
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
    // Equal types are not enough when the record was not read. The line is still printed, now with
    // valid 0.
    QTest::newRow("valid type: record not read")
        << "valid" << false << 3 << false << "" << 3 << false << validTypeLine(3, 0, 3);
    QTest::newRow("blank OTP") << "blank" << true << 0 << true << "" << 3 << true << "";
    QTest::newRow("OTP not blank") << "blank" << true << 3 << false << "" << 3 << false << "";
    // Type 0 in a record that was read counts as an invalid type, just like another product's
    // number.
    QTest::newRow("invalid type: unusable block")
        << "invalid" << true << 0 << false << "" << 3 << true << validTypeLine(3, 1, 0);
    QTest::newRow("invalid type: other product")
        << "invalid" << true << 43 << false << "" << 3 << true << validTypeLine(3, 1, 43);
    QTest::newRow("invalid type: right product")
        << "invalid" << true << 3 << false << "" << 3 << false << validTypeLine(3, 1, 3);
    // A record that was not read is not called invalid, and nothing is printed: the answer has to
    // be reached without calling device_has_valid_type. The revision predicates differ here, as
    // their row for an unread record expects the line with valid 0.
    QTest::newRow("invalid type: record not read")
        << "invalid" << false << 43 << false << "" << 3 << false << "";
    // Revisions are compared with case, so "1.2a" is another revision than "1.2A".
    QTest::newRow("other revision: differs in case")
        << "other" << true << 3 << false << "1.2a" << 3 << true << validTypeLine(3, 1, 3);
    // An empty revision counts as different, so a device of the right type without a readable
    // revision is reported as having another one.
    QTest::newRow("other revision: none read")
        << "other" << true << 3 << false << "" << 3 << true << validTypeLine(3, 1, 3);
    QTest::newRow("other revision: same revision")
        << "other" << true << 3 << false << "1.2A" << 3 << false << validTypeLine(3, 1, 3);
    // The type is decided first: for another product the answer is false however much the revision
    // differs.
    QTest::newRow("other revision: other product")
        << "other" << true << 43 << false << "9.9" << 3 << false << validTypeLine(3, 1, 43);
    QTest::newRow("other revision: record not read")
        << "other" << false << 3 << false << "9.9" << 3 << false << validTypeLine(3, 0, 3);
    QTest::newRow("same revision: equal texts")
        << "same" << true << 3 << false << "1.2A" << 3 << true << validTypeLine(3, 1, 3);
    QTest::newRow("same revision: differs in case")
        << "same" << true << 3 << false << "1.2a" << 3 << false << validTypeLine(3, 1, 3);
    // The revision matches here, so only the type can make the answer false.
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
    // The table holds int so that types are easy to write and print; the values used, up to 140,
    // fit the byte.
    info.device_type = std::uint8_t(deviceType);
    info.otp.blank = blank;
    info.FW_revision = revision;
    const std::uint8_t t = std::uint8_t(type);

    StdoutCapture out;
    // Without a working capture the text would be empty, and rows that expect no output would pass
    // for the wrong reason.
    QVERIFY(out.isActive());
    bool result = false;
    // The final branch takes any name not listed before it, so a new predicate needs a branch of
    // its own or its rows would test device_has_same_revision.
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
    // Read before the comparisons, so that a failure message they print cannot become part of the
    // text.
    const QString written = out.text();

    QCOMPARE(result, holds);
    QCOMPARE(written, printed);
}

void TestDeviceInfo::desiredFwInfoIsReadOnce()
{
    // The image is written to the path that desiredFwInfo reads, so the file has to be built
    // before the first call.
    const QString path = workDirFilePath(firmwareBinFileName);
    // Returns the exit code of the builder. QProcess::execute gives a negative number when the
    // program cannot start or crashes, so comparing with 0 covers those cases too.
    const auto build = [&path](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral(IMAGEBUILDER_PATH),
                                 QStringList{"--bin", path, "--size", "4096"} + arguments);
    };
    QCOMPARE(build({"--type", "43", "--name", "Q7 firmware", "--revision", "3.1.4", "--detail",
                    "Board=C"}),
             0);

    // Starts before the first call, as that is the one expected to log the read.
    LogCapture log;
    const FW_Info first = desiredFwInfo();
    QVERIFY(first.valid);
    QCOMPARE(int(first.product.type), 43);
    QCOMPARE(first.revision, QStringLiteral("3.1.4"));

    // Replaces the file with a different type and revision. If the second call read it again, it
    // would return 3 and 9.9 instead of 43 and 3.1.4.
    QCOMPARE(build({"--type", "3", "--revision", "9.9"}), 0);
    const FW_Info second = desiredFwInfo();
    QCOMPARE(int(second.product.type), 43);
    QCOMPARE(second.revision, QStringLiteral("3.1.4"));
    // Exactly one entry for two calls proves the single read. The two spaces before the path are
    // the one ending the literal and the one the stream adds between items.
    QCOMPARE(log.texts(QStringLiteral("debug")),
             QStringList{"Reading desired FW_Info from  \"" + path + "\""});

    // Start-up's line: the record in a message that is in no-quote mode already.
    qInfo().noquote() << "Desired (embedded)" << second;
    // Key and value are each padded to 31 columns: "Board" has 5 characters and gets 26 spaces,
    // "C" has 1 and gets 30. The text ends with that padding and has no newline after it.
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
