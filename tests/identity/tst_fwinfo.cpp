/*
 * Checks how a firmware identity block is found in raw image bytes, decoded into an FW_Info, read
 * from a file and turned into text. The larger checks are tables: a _data slot fills the rows, and
 * the slot of the same name runs once per row and fetches the columns by name. Block bytes come
 * from the shared fixtures, while the round-trip cases run the image builder as a separate process
 * and read back the file it wrote. Where log output matters, a LogCapture is created before the
 * call under test.
 */
#include "common/logcapture.h"
#include "common/testmain.h"
#include "identity/identityfixtures.h"

#include "identity/fwinfo.h"

#include <QProcess>
#include <QTemporaryDir>
#include <limits>

using namespace fixtures;

namespace {

// "key=value" per pair, for compact tables.
QStringList detailTexts(const FW_Info &info)
{
    QStringList texts;
    for (const auto &pair : info.details)
        texts << pair.first + QLatin1Char('=') + pair.second;
    return texts;
}

// Must stay in step with numberedPairs() from the fixtures. arg() replaces both %1 marks with the
// same number, so i = 2 gives "key2=value2".
QStringList numberedDetailTexts(int n)
{
    QStringList texts;
    for (int i = 0; i < n; ++i)
        texts << QStringLiteral("key%1=value%1").arg(i);
    return texts;
}

// Some bytes ahead of the block that hold neither marker.
QByteArray filler(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(0x40 + i % 26);
    return data;
}

} // namespace

class TestFwInfo : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void truncatedBlock();
    void readFixedString_data();
    void readFixedString();
    void toStringOfValidRecord();
    void debugStream();
    void readFile();
    void builderRoundTrip_data();
    void builderRoundTrip();
};

void TestFwInfo::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QStringList>("details");
    QTest::addColumn<QStringList>("debugLines");

    // Without pairs the end marker sits 72 bytes after the begin marker, and each pair adds 64.
    // Nine pairs put it at 100 + 72 + 9 * 64 = 748.
    const QByteArray nine = fwBlock(0x03, "Kest firmware", "1.2A", numberedPairs(9));
    QTest::newRow("markers at 100 and 748, nine pairs")
        << filler(100) + nine + filler(300) << true << 3 << "Kest firmware"
        << "1.2A" << numberedDetailTexts(9) << QStringList();
    QTest::newRow("no pairs") << filler(10) + fwBlock(0x8C, "K20", "2.4.1") << true << 140 << "K20"
                              << "2.4.1" << QStringList() << QStringList();
    // Cutting the last four bytes removes the end marker, so its index is -1 while the begin
    // marker is still found.
    QTest::newRow("end marker missing")
        << filler(100) + fwBlock(0x03, "n", "r").chopped(4) << false << 0 << ""
        << "" << QStringList() << QStringList{QStringLiteral("index_beg =  100 index_end =  -1")};
    // mid(4) drops the begin marker and moves the rest forward, so the end marker lands at 20 + 72
    // - 4 = 88.
    QTest::newRow("begin marker missing")
        << filler(20) + fwBlock(0x03, "n", "r").mid(4) << false << 0 << ""
        << "" << QStringList() << QStringList{QStringLiteral("index_beg =  -1 index_end =  88")};
    QTest::newRow("empty data") << QByteArray() << false << 0 << ""
                                << "" << QStringList()
                                << QStringList{QStringLiteral("index_beg =  -1 index_end =  -1")};
    // Both markers exist but in the wrong order, which gives the pair area a negative size: 50 -
    // 100 - 72 = -122.
    QTest::newRow("end before begin")
        << placed(200, '\0', 50, fwEndMarker).replace(100, 4, fwBeginMarker) << false << 0 << ""
        << "" << QStringList()
        << QStringList{QStringLiteral("index_beg =  100 index_end =  50 nr_of_pair_bytes = -122")};
    // 172 - 0 - 72 leaves 100 pair bytes, one pair of 64 and 36 bytes over. The block is rejected
    // as a whole rather than read in part.
    QTest::newRow("pair area of 100 bytes")
        << placed(400, '\0', 0, fwBeginMarker).replace(172, 4, fwEndMarker) << false << 0 << ""
        << "" << QStringList()
        << QStringList{QStringLiteral("index_beg =  0 index_end =  172 nr_of_pair_bytes = 100")};
    // Both markers are there, at 1949 and 2021, but too far into the data. Unlike a missing marker
    // or a bad pair area, this is rejected without a debug line.
    QTest::newRow("begin marker at 1949")
        << filler(1949) + fwBlock(0x03, "n", "r") << false << 0 << ""
        << "" << QStringList() << QStringList();
    QTest::newRow("end marker at 1949")
        << filler(1877) + fwBlock(0x03, "n", "r") << false << 0 << ""
        << "" << QStringList() << QStringList();
    // 1876 + 72 = 1948 is still accepted, while 1949 in the row above is not, so the two rows fix
    // the limit exactly.
    QTest::newRow("end marker at 1948, the last place")
        << filler(1876) + fwBlock(0x03, "n", "r") + filler(100) << true << 3 << "n"
        << "r" << QStringList() << QStringList();
    // An empty value ends the list: pairs 0 and 1 are kept, 3 and 4 are dropped although they are
    // filled, and the record stays valid.
    QTest::newRow("empty value in pair 2 of 5")
        << fwBlock(0x2B, "Q7", "7.0", {{"a", "1"}, {"b", "2"}, {"c", ""}, {"d", "4"}, {"e", "5"}})
        << true << 43 << "Q7"
        << "7.0" << QStringList{"a=1", "b=2"} << QStringList();
    QTest::newRow("empty key in pair 0")
        << fwBlock(0x2B, "Q7", "7.0", {{"", "1"}, {"b", "2"}}) << true << 43 << "Q7"
        << "7.0" << QStringList() << QStringList();
    // 32 characters fill the field and leave no room for the NUL, so the name reads as empty. The
    // block stays valid and the revision is still read.
    QTest::newRow("32-character name")
        << fwBlock(0x1E, QByteArray(32, 'N'), "1.0") << true << 30 << ""
        << "1.0" << QStringList() << QStringList();
    QTest::newRow("31-character revision")
        << fwBlock(0x1E, "DOVI", QByteArray(31, 'r')) << true << 30 << "DOVI"
        << QString(31, QLatin1Char('r')) << QStringList() << QStringList();
    QTest::newRow("unknown product type") << fwBlock(0x42, "x", "1") << true << 254 << "x"
                                          << "1" << QStringList() << QStringList();
    // The first block wins here, whereas in the OTP area the last one does.
    QTest::newRow("first of two blocks")
        << fwBlock(0x03, "one", "1") + fwBlock(0x2B, "two", "2") << true << 3 << "one"
        << "1" << QStringList() << QStringList();
}

void TestFwInfo::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, revision);
    QFETCH(QStringList, details);
    QFETCH(QStringList, debugLines);

    LogCapture log;
    const FW_Info info = parseFwInfo(data);
    QCOMPARE(info.valid, valid);
    QCOMPARE(int(info.product.type), type);
    QCOMPARE(info.name, name);
    QCOMPARE(info.revision, revision);
    QCOMPARE(detailTexts(info), details);
    QCOMPARE(log.texts(QStringLiteral("debug")), debugLines);
    // Compares the total with the number of debug lines, so a message of another level fails the
    // test too.
    QCOMPARE(log.lines().size(), debugLines.size());
    if (!valid)
        QCOMPARE(info.toString(), QStringLiteral("FW info:\n\tInvalid"));
}

// Every prefix of a block: only the whole block, end marker included, is parsed.
void TestFwInfo::truncatedBlock()
{
    const QByteArray data = filler(30) + fwBlock(0x03, "name", "rev", numberedPairs(3));
    LogCapture log;
    for (int size = 0; size <= data.size(); ++size) {
        const FW_Info info = parseFwInfo(data.left(size));
        QCOMPARE(info.valid, size == data.size());
    }
    QCOMPARE(parseFwInfo(data).details.size(), 3);
}

void TestFwInfo::readFixedString_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    // Separates two results that compare equal as strings: a field that is really empty, and one
    // that could not be read.
    QTest::addColumn<bool>("null");

    QTest::newRow("text and NUL") << textField("abc") << 0 << "abc" << false;
    QTest::newRow("bytes after the NUL ignored")
        << QByteArray("abc\0def", 7) + QByteArray(25, 'x') << 0 << "abc" << false;
    QTest::newRow("first byte NUL") << textField("") << 0 << "" << false;
    QTest::newRow("31 characters")
        << textField(QByteArray(31, 'z')) << 0 << QString(31, QLatin1Char('z')) << false;
    // The search for the NUL must stop at the end of the field, even though zero bytes follow
    // directly after it.
    QTest::newRow("no NUL in 32 bytes")
        << QByteArray(32, 'z') + QByteArray(4, '\0') << 0 << "" << true;
    QTest::newRow("Latin-1") << textField("\xE9t\xE9") << 0 << QString::fromUtf8("été") << false;
    QTest::newRow("at an offset") << QByteArray(5, 'q') + textField("here") << 5 << "here" << false;
    QTest::newRow("field runs past the end") << QByteArray("abc\0", 4) << 0 << "" << true;
    // The NUL at index 3 is present, yet the read fails: all 32 bytes of the field are required,
    // not just its text.
    QTest::newRow("one byte short") << textField("abc").left(31) << 0 << "" << true;
    QTest::newRow("negative offset") << textField("abc") << -1 << "" << true;
    // A bounds check that adds the field size to this offset would overflow an int.
    QTest::newRow("huge offset") << textField("abc") << std::numeric_limits<int>::max() << ""
                                 << true;
    QTest::newRow("empty data") << QByteArray() << 0 << "" << true;
}

void TestFwInfo::readFixedString()
{
    QFETCH(QByteArray, data);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(bool, null);

    // The leading :: picks the free function. Without it the name would resolve to this slot,
    // which takes no arguments.
    const QString read = ::readFixedString(data, offset);
    QCOMPARE(read, text);
    QCOMPARE(read.isNull(), null);
}

void TestFwInfo::toStringOfValidRecord()
{
    FW_Info info;
    info.valid = true;
    info.product = ProductInfo(0x03, 0x01, 0xFF, 0xFF);
    info.name = QStringLiteral("Kest");
    info.revision = QStringLiteral("1.2A");
    QCOMPARE(info.toString(), QStringLiteral("FW info:\n"
                                             "  Type: ProductInfo: VRDA (3) [03 01 ff ff]\n"
                                             "  Name: Kest\n"
                                             "  Rev.: 1.2A\n"
                                             "  Details:"));

    // Keys and values are padded on the right to 31 characters: "Build" gets 26 spaces and the
    // four-character value 27. The 40-character key exceeds that width and appears whole.
    const QString longKey(40, QLatin1Char('k'));
    info.details = {qMakePair(QStringLiteral("Build"), QStringLiteral("2026")),
                    qMakePair(longKey, QStringLiteral("v"))};
    QCOMPARE(info.toString(), QStringLiteral("FW info:\n"
                                             "  Type: ProductInfo: VRDA (3) [03 01 ff ff]\n"
                                             "  Name: Kest\n"
                                             "  Rev.: 1.2A\n"
                                             "  Details:\n"
                                             "    Build") +
                                  QString(26, QLatin1Char(' ')) + QStringLiteral(": 2026") +
                                  QString(27, QLatin1Char(' ')) + QStringLiteral("\n    ") +
                                  longKey + QStringLiteral(": v") + QString(30, QLatin1Char(' ')));
}

// Streaming a record must leave the caller's QDebug settings as they were. The record itself
// prints unquoted, with its line break and tab intact, but the QString after it is still quoted by
// default, joined directly under nospace() and unquoted under noquote().
void TestFwInfo::debugStream()
{
    FW_Info invalid;
    LogCapture log;
    qInfo() << "before" << invalid << QStringLiteral("after");
    qInfo().nospace() << invalid << QStringLiteral("x");
    qInfo().noquote() << invalid << QStringLiteral("y");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(log.texts(QStringLiteral("info")),
             (QStringList{QStringLiteral("before FW info:\n\tInvalid \"after\""),
                          QStringLiteral("FW info:\n\tInvalid\"x\""),
                          QStringLiteral("FW info:\n\tInvalid y")}));
}

void TestFwInfo::readFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogCapture log;
    // A file that can't be opened gives an invalid record with the default product, and nothing is
    // logged.
    const FW_Info missing = readFwInfo(dir.filePath(QStringLiteral("missing.bin")));
    QVERIFY(!missing.valid);
    QCOMPARE(missing.product, ProductInfo());
    QVERIFY(log.lines().isEmpty());

    QFile file(dir.filePath(QStringLiteral("head.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The block starts at 392, so readFwInfo() has to take in enough of the file to reach the end
    // marker at 392 + 72 + 2 * 64 = 592.
    file.write(filler(392) + fwBlock(0x84, "M3X", "5.5", numberedPairs(2)) + filler(1000));
    file.close();
    const FW_Info read = readFwInfo(file.fileName());
    QVERIFY(read.valid);
    QCOMPARE(read.product, ProductInfo(0x84, 0xFF, 0xFF, 0xFF));
    QCOMPARE(read.revision, QStringLiteral("5.5"));
    QCOMPARE(detailTexts(read), numberedDetailTexts(2));
}

void TestFwInfo::builderRoundTrip_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QStringList>("details");

    QTest::newRow("defaults of the carried image")
        << QStringList() << true << "ProductInfo: ZAPH (140)"
        << "Velmora K20 firmware"
        << "2.4.1"
        << QStringList{"Build date=2026-11-30", "Hardware=K20 main board rev. C",
                       "Bootloader=STM32F4 ROM DFU", "Protocol=3"};
    // Details given on the command line replace the builder's four default ones instead of adding
    // to them.
    QTest::newRow("own identity and details")
        << QStringList{"--size",   "4096",         "--type",   "3",          "--extra",
                       "01,ff,ff", "--name",       "Kest-10",  "--revision", "1.2A",
                       "--detail", "Board=rev. D", "--detail", "Key=Value"}
        << true << "ProductInfo: VRDA (3) [03 01 ff ff]"
        << "Kest-10"
        << "1.2A" << QStringList{"Board=rev. D", "Key=Value"};
    // A marker at index 0 must count as found, and 31 characters are the longest text that leaves
    // room for the NUL.
    QTest::newRow("block at offset 0, 31-character texts")
        << QStringList{"--size",        "2048",
                       "--info-offset", "0",
                       "--name",        QString(31, QLatin1Char('n')),
                       "--revision",    QString(31, QLatin1Char('r'))}
        << true << "ProductInfo: ZAPH (140)" << QString(31, QLatin1Char('n'))
        << QString(31, QLatin1Char('r'))
        << QStringList{"Build date=2026-11-30", "Hardware=K20 main board rev. C",
                       "Bootloader=STM32F4 ROM DFU", "Protocol=3"};
    QTest::newRow("no information block")
        << QStringList{"--no-info"} << false << "ProductInfo: invalid (0)"
        << ""
        << "" << QStringList();
}

void TestFwInfo::builderRoundTrip()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QString, product);
    QFETCH(QString, name);
    QFETCH(QString, revision);
    QFETCH(QStringList, details);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    // execute() waits for the builder to finish. It returns the exit code, or a negative value if
    // the program can't start or crashes, so 0 rules out all these failures before the file is
    // read.
    QCOMPARE(QProcess::execute(QStringLiteral(IMAGEBUILDER_PATH),
                               QStringList{QStringLiteral("--bin"), path} + arguments),
             0);

    const FW_Info info = readFwInfo(path);
    QCOMPARE(info.valid, valid);
    QCOMPARE(info.product.toString(), product);
    QCOMPARE(info.name, name);
    QCOMPARE(info.revision, revision);
    QCOMPARE(detailTexts(info), details);
}

// The Q_OBJECT class is defined in this source file, so its moc code has to be included below,
// after the definition.
UPGRADER_TEST_MAIN(TestFwInfo)
#include "tst_fwinfo.moc"
