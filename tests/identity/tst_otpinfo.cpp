/*
 * Checks how the product identity is taken from the bytes of an OTP area, both from arrays in
 * memory and from files. A table feeds parse() with areas and the expected record, log lines and
 * text, and a loop over all prefixes of one area covers truncated data. The records keep two flags
 * apart: valid means that a usable product was found, blank that nothing has been written yet. The
 * round trip lets the image builder write an area and compares what readOtpInfo() makes of it with
 * the options given.
 */
#include "common/logcapture.h"
#include "common/testmain.h"
#include "identity/identityfixtures.h"

#include "identity/otpinfo.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace fixtures;

namespace {

const QString invalidInfoLine =
    QStringLiteral("Device not used, has invalid info in its OTP info.");

// Copies the bytes into a QByteArray, so that they can be compared with the fixture data in one
// step.
QByteArray restBytes(const OTP_Info &info)
{
    return QByteArray(reinterpret_cast<const char *>(info.rest.data()), int(info.rest.size()));
}

} // namespace

class TestOtpInfo : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void truncatedArea();
    void readFile();
    void builderRoundTrip_data();
    void builderRoundTrip();
};

void TestOtpInfo::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QStringList>("infoLines");
    QTest::addColumn<QString>("text");

    const QByteArray plain = bytes({0xFF, 0xFF, 0xFF});
    const QByteArray zeroRest(8, '\0');
    // The text depends on validity and product but not on the blank flag, so erased, empty and
    // zeroed data all share it.
    const QString blankText =
        QStringLiteral("OTP info:\nMarker invalid\nProduct: ProductInfo: invalid (0)\n");

    QTest::newRow("all 0xFF") << QByteArray(512, char(0xFF)) << false << true << 0 << 0 << plain
                              << zeroRest << QStringList() << blankText;
    // Blank means that no byte differs from 0xFF, and an empty array meets that too.
    QTest::newRow("empty") << QByteArray() << false << true << 0 << 0 << plain << zeroRest
                           << QStringList() << blankText;
    QTest::newRow("all 0x00") << QByteArray(512, '\0') << false << false << 0 << 0 << plain
                              << zeroRest << QStringList() << blankText;
    QTest::newRow("type 0x03") << otpArea(0, otpBlock(0x03)) << true << false << 3 << 3 << plain
                               << otpRest << QStringList()
                               << "OTP info:\nMarker valid\nProduct: ProductInfo: VRDA (3)\n";
    QTest::newRow("type 0x03, further bytes set")
        << otpArea(32, otpBlock(0x03, 0x00, 0x01, 0x02)) << true << false << 3 << 3
        << bytes({0x00, 0x01, 0x02}) << otpRest << QStringList()
        << "OTP info:\nMarker valid\nProduct: ProductInfo: VRDA (3) [03 00 01 02]\n";
    // The last marker decides. It sits at 40, which is not a multiple of 16, so the area is
    // refused without going back to the good block at 0.
    QTest::newRow("misaligned last marker")
        << placed(512, char(0xFF), 40, otpMarker).replace(0, 16, otpBlock(0x03)) << false << false
        << 0 << 0 << plain << zeroRest << QStringList() << blankText;
    // Both blocks are aligned and the later one wins, so the type is 0x8C and not 0x03.
    QTest::newRow("two aligned blocks")
        << otpArea(0, otpBlock(0x03) + otpBlock(0x8C)) << true << false << 140 << 140 << plain
        << otpRest << QStringList()
        << "OTP info:\nMarker valid\nProduct: ProductInfo: ZAPH (140)\n";
    // A block takes 16 bytes, so 496 is the last aligned place in an area of 512.
    QTest::newRow("block at 496") << otpArea(496, otpBlock(0x2B)) << true << false << 43 << 43
                                  << plain << otpRest << QStringList()
                                  << "OTP info:\nMarker valid\nProduct: ProductInfo: OKMA (43)\n";
    // 512 is aligned as well, but lies past the last accepted place, so the block is ignored.
    QTest::newRow("block beyond 496 in longer data")
        << placed(1024, char(0xFF), 512, otpBlock(0x03)) << false << false << 0 << 0 << plain
        << zeroRest << QStringList() << blankText;
    // The block is found and its rest bytes are copied, but type 0x00 stands for no product. The
    // area is therefore invalid, and unlike one without a block it logs a line.
    QTest::newRow("type 0x00") << otpArea(0, otpBlock(0x00)) << false << false << 0 << 0 << plain
                               << otpRest << QStringList{invalidInfoLine} << blankText;
    QTest::newRow("type 0xFF")
        << otpArea(0, otpBlock(0xFF)) << false << false << 255 << 255 << plain << otpRest
        << QStringList{invalidInfoLine}
        << "OTP info:\nMarker invalid\nProduct: ProductInfo: undefined (255)\n";
    // The logged text shows type 254, but the returned record has type 0 and keeps 0x42 only in
    // raw. With the further bytes all 0xFF, its own text doesn't show the raw value; the next row,
    // with one of them changed, does.
    QTest::newRow("type 0x42") << otpArea(0, otpBlock(0x42)) << false << false << 0 << 0x42 << plain
                               << otpRest
                               << QStringList{QStringLiteral(
                                      "Unknown device type according to OTP info,  "
                                      "\"ProductInfo: unknown (254) [42 ff ff ff]\"")}
                               << blankText;
    QTest::newRow("type 0x42, further bytes set")
        << otpArea(0, otpBlock(0x42, 0x01, 0xFF, 0xFF)) << false << false << 0 << 0x42
        << bytes({0x01, 0xFF, 0xFF}) << otpRest
        << QStringList{QStringLiteral("Unknown device type according to OTP info,  "
                                      "\"ProductInfo: unknown (254) [42 01 ff ff]\"")}
        << "OTP info:\nMarker invalid\nProduct: ProductInfo: invalid (0) [42 01 ff ff]\n";
    // The marker at 16 is aligned and the type byte is there, but the data ends after 22 bytes and
    // the block would need 32.
    QTest::newRow("short data ending inside the block")
        << (QByteArray(16, '\0') + otpMarker + bytes({0x03, 0xFF})) << false << false << 0 << 0
        << plain << zeroRest << QStringList() << blankText;
    QTest::newRow("marker alone") << otpMarker << false << false << 0 << 0 << plain << zeroRest
                                  << QStringList() << blankText;
    // One cleared bit in the last byte is enough to make the area not blank.
    QTest::newRow("one byte not erased")
        << placed(512, char(0xFF), 511, bytes({0xFE})) << false << false << 0 << 0 << plain
        << zeroRest << QStringList() << blankText;
}

void TestOtpInfo::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QFETCH(bool, blank);
    QFETCH(int, type);
    QFETCH(int, raw);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, rest);
    QFETCH(QStringList, infoLines);
    QFETCH(QString, text);

    LogCapture log;
    const OTP_Info info = parseOtpInfo(data);
    QCOMPARE(info.valid, valid);
    QCOMPARE(info.blank, blank);
    QCOMPARE(int(info.product.type), type);
    QCOMPARE(info.product.raw, raw);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(info.product.extra.data()), 3), extra);
    QCOMPARE(restBytes(info), rest);
    QCOMPARE(log.texts(QStringLiteral("info")), infoLines);
    // The total must match as well, so that a message of another level can't go unnoticed.
    QCOMPARE(log.lines().size(), infoLines.size());
    QCOMPARE(info.toString(), text);
}

// Every prefix of an area whose block sits at the very end: only the whole block is used.
void TestOtpInfo::truncatedArea()
{
    const QByteArray area = otpArea(496, otpBlock(0x03));
    LogCapture log;
    for (int size = 0; size <= area.size(); ++size) {
        const OTP_Info info = parseOtpInfo(area.left(size));
        QCOMPARE(info.valid, size == area.size());
        // Up to 496 bytes the prefix holds nothing but 0xFF. From 497 on it contains part of the
        // block, so it is neither blank nor valid until all 512 bytes are there.
        QCOMPARE(info.blank, size <= 496);
    }
    QVERIFY(log.lines().isEmpty());
}

void TestOtpInfo::readFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogCapture log;

    // A file that can't be opened is neither valid nor blank, which sets it apart from the empty
    // file below, which counts as blank.
    const OTP_Info missing = readOtpInfo(dir.filePath(QStringLiteral("missing.bin")));
    QVERIFY(!missing.valid);
    QVERIFY(!missing.blank);
    QCOMPARE(int(missing.product.type), 0);

    QFile empty(dir.filePath(QStringLiteral("empty.bin")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QVERIFY(readOtpInfo(empty.fileName()).blank);

    QFile area(dir.filePath(QStringLiteral("area.bin")));
    QVERIFY(area.open(QIODevice::WriteOnly));
    area.write(otpArea(16, otpBlock(0x1E)));
    // Closing writes out buffered bytes, which readOtpInfo() could otherwise miss when it opens
    // the file by name.
    area.close();
    const OTP_Info read = readOtpInfo(area.fileName());
    QVERIFY(read.valid);
    QCOMPARE(int(read.product.type), 30);

    QVERIFY(log.lines().isEmpty());
}

void TestOtpInfo::builderRoundTrip_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("product");

    QTest::newRow("defaults") << QStringList() << true << false << "ProductInfo: ZAPH (140)";
    // The type option takes hexadecimal with a 0x prefix as well as decimal, as in the last row.
    QTest::newRow("last block, further bytes")
        << QStringList{"--otp-type", "0x84", "--otp-offset", "496", "--otp-extra", "01,02,03"}
        << true << false << "ProductInfo: SULE (132) [84 01 02 03]";
    QTest::newRow("blank") << QStringList{"--otp-blank"} << false << true
                           << "ProductInfo: invalid (0)";
    QTest::newRow("erased type") << QStringList{"--otp-type", "255"} << false << false
                                 << "ProductInfo: undefined (255)";
}

void TestOtpInfo::builderRoundTrip()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(bool, blank);
    QFETCH(QString, product);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("otp.bin"));
    QCOMPARE(QProcess::execute(QStringLiteral(IMAGEBUILDER_PATH),
                               QStringList{QStringLiteral("--otp"), path} + arguments),
             0);

    const OTP_Info info = readOtpInfo(path);
    QCOMPARE(info.valid, valid);
    QCOMPARE(info.blank, blank);
    QCOMPARE(info.product.toString(), product);
    // The blank row is left out because without a block the rest bytes are zeros, not the
    // fixture's pattern.
    if (valid)
        QCOMPARE(restBytes(info), otpRest);
}

UPGRADER_TEST_MAIN(TestOtpInfo)
#include "tst_otpinfo.moc"
