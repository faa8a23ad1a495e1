/*
 * Exercises the parser for GUI labels and circles, the lookup of labels by id, the debug texts and
 * the loader. Most tests pass literal JSON to parseGuiSettings and compare the resulting fields,
 * while the last two read the settings file embedded as a Qt resource, so that resource has to be
 * part of the test binary. Methods ending in _data fill a table, and Qt Test runs the method of
 * the same base name once per row. The tests share no state: each one builds its own settings, and
 * those that check log output capture it themselves.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "ui/guisettings.h"

#include <QFile>
#include <algorithm>

// addColumn and QFETCH pass LabelSettings through Qt's meta type system, so the type is declared
// before the first table uses it.
Q_DECLARE_METATYPE(LabelSettings)

class TestGuiSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a table with its test purely by the _data suffix, so both names must change
    // together or QFETCH finds no data.
    void labelKeys_data();
    void labelKeys();
    void circleKeys_data();
    void circleKeys();
    void documentShapes_data();
    void documentShapes();
    void duplicateIdsFirstWins();
    void missingIdWarnsAndGivesEmptyText();
    void debugTexts_data();
    void debugTexts();
    void settingsDebugText();
    void debugStreamQuoting();
    void unreadableFileRaisesErrorText();
    void embeddedFile();
    void embeddedFileKeepsCrLf();
};

// Sets all eight fields, so the expected values in the tables do not depend on the defaults of
// LabelSettings. The three ints and the two trailing bools sit side by side; swapping two of them
// still compiles.
static LabelSettings label(const QString &id, int x, int y, int size, const QString &font,
                           const QString &text, bool create, bool white)
{
    LabelSettings l;
    l.id = id;
    l.x = x;
    l.y = y;
    l.size = size;
    l.font = font;
    l.text = text;
    l.create = create;
    l.white = white;
    return l;
}

void TestGuiSettings::labelKeys_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<LabelSettings>("expected");

    QTest::newRow("all keys") << R"({"id": "a", "position": {"x": 37, "y": 32}, "size": 12,
                                   "font": "Serif", "create": true, "white": false, "text": "t"})"
                              << label("a", 37, 32, 12, "Serif", "t", true, false);
    // Absent keys give -1 for position and size, empty strings, and true for both flags. The rows
    // below differ from this baseline only where their JSON does.
    QTest::newRow("no keys") << "{}" << label("", -1, -1, -1, "", "", true, true);
    QTest::newRow("without position")
        << R"({"id": "b", "text": "t"})" << label("b", -1, -1, -1, "", "t", true, true);
    // Each coordinate falls back on its own: x becomes 37 while the missing y stays -1.
    QTest::newRow("x only") << R"({"id": "c", "position": {"x": 37}})"
                            << label("c", 37, -1, -1, "", "", true, true);
    // A number that is present but not integral reads as 0, not as the -1 of a missing key, so
    // 37.5 gives 0 while y keeps its 10.
    QTest::newRow("x 37.5") << R"({"position": {"x": 37.5, "y": 10}})"
                            << label("", 0, 10, -1, "", "", true, true);
    // A position of the wrong type counts as missing, hence -1 and not 0 for both coordinates.
    QTest::newRow("position not an object")
        << R"({"position": 5})" << label("", -1, -1, -1, "", "", true, true);
    QTest::newRow("size non-integral")
        << R"({"size": 9.5})" << label("", -1, -1, 0, "", "", true, true);
    QTest::newRow("size as text") << R"({"size": "9"})" << label("", -1, -1, 0, "", "", true, true);
    QTest::newRow("create false") << R"({"create": false})"
                                  << label("", -1, -1, -1, "", "", false, true);
    // A flag that is present but not a JSON boolean reads as false whatever it says, so "no" and
    // "yes" end alike. Only a missing key gives true.
    QTest::newRow("create as text \"no\"")
        << R"({"create": "no"})" << label("", -1, -1, -1, "", "", false, true);
    QTest::newRow("create as text \"yes\"")
        << R"({"create": "yes"})" << label("", -1, -1, -1, "", "", false, true);
    QTest::newRow("white as number")
        << R"({"white": 1})" << label("", -1, -1, -1, "", "", true, false);
    QTest::newRow("text not a string")
        << R"({"text": 5})" << label("", -1, -1, -1, "", "", true, true);
    // An element of the wrong type is not skipped: it still yields one label with the defaults,
    // which keeps the list as long as the JSON array.
    QTest::newRow("element not an object") << "[1, 2]" << label("", -1, -1, -1, "", "", true, true);
    // Inside the raw string the line ends are JSON escapes that the parser decodes; in the
    // expected text they are real CR and LF characters.
    QTest::newRow("line ends in text kept")
        << R"({"text": "a\r\nb\nc"})"
        << label("", -1, -1, -1, "", QStringLiteral("a\r\nb\nc"), true, true);
}

void TestGuiSettings::labelKeys()
{
    QFETCH(QString, json);
    QFETCH(LabelSettings, expected);

    // The row's JSON becomes the single element of the array, which is why exactly one label is
    // expected even for malformed elements.
    const GuiSettings settings = parseGuiSettings(QStringLiteral(R"({"labels": [%1]})").arg(json));
    QVERIFY(settings.valid);
    QVERIFY(settings.circles.isEmpty());
    QCOMPARE(settings.labels.size(), 1);
    const LabelSettings &l = settings.labels.first();
    QCOMPARE(l.id, expected.id);
    QCOMPARE(l.x, expected.x);
    QCOMPARE(l.y, expected.y);
    QCOMPARE(l.size, expected.size);
    QCOMPARE(l.font, expected.font);
    QCOMPARE(l.text, expected.text);
    QCOMPARE(l.create, expected.create);
    QCOMPARE(l.white, expected.white);
}

void TestGuiSettings::circleKeys_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<bool>("colorValid");
    QTest::addColumn<QRgb>("rgba");

    // The colour text puts alpha first, whereas qRgba takes it last: 60 hex is alpha 96, FF is red
    // 255, and each 40 is 64.
    QTest::newRow("with alpha") << R"({"name": "Head-button", "center": {"x": 298, "y": 290},
                                      "radius": 20, "pen_width": 5, "color": "#60FF4040"})"
                                << "Head-button" << 298 << 290 << 20 << 5 << true
                                << qRgba(255, 64, 64, 96);
    // Six digits carry no alpha, so the colour is opaque. Missing circle numbers default to 0,
    // unlike the -1 used for labels.
    QTest::newRow("without alpha")
        << R"({"color": "#102030"})"
        << "" << 0 << 0 << 0 << 0 << true << qRgba(0x10, 0x20, 0x30, 255);
    QTest::newRow("keyword") << R"({"color": "red"})"
                             << "" << 0 << 0 << 0 << 0 << true << qRgba(255, 0, 0, 255);
    // Without a colour the QColor stays invalid. The QRgb(0) here only fills the column and is not
    // compared.
    QTest::newRow("without color") << R"({"name": "n", "radius": 3})"
                                   << "n" << 0 << 0 << 3 << 0 << false << QRgb(0);
    // Five hex digits match no form that QColor accepts, so the result is an invalid colour and
    // not an error.
    QTest::newRow("rejected color") << R"({"color": "#12345"})"
                                    << "" << 0 << 0 << 0 << 0 << false << QRgb(0);
    QTest::newRow("non-integral numbers")
        << R"({"center": {"x": 1.5, "y": 2}, "radius": 2.5, "pen_width": "4"})"
        << "" << 0 << 2 << 0 << 0 << false << QRgb(0);
    QTest::newRow("element not an object") << "7"
                                           << "" << 0 << 0 << 0 << 0 << false << QRgb(0);
}

void TestGuiSettings::circleKeys()
{
    QFETCH(QString, json);
    QFETCH(QString, name);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, radius);
    QFETCH(int, penWidth);
    QFETCH(bool, colorValid);
    QFETCH(QRgb, rgba);

    const GuiSettings settings = parseGuiSettings(QStringLiteral(R"({"circles": [%1]})").arg(json));
    QVERIFY(settings.labels.isEmpty());
    QCOMPARE(settings.circles.size(), 1);
    const CircleSettings &c = settings.circles.first();
    QCOMPARE(c.name, name);
    QCOMPARE(c.x, x);
    QCOMPARE(c.y, y);
    QCOMPARE(c.radius, radius);
    QCOMPARE(c.penWidth, penWidth);
    QCOMPARE(c.color.isValid(), colorValid);
    // An invalid QColor still reports opaque black from rgba(), which would not equal the filler 0
    // in the table.
    if (colorValid)
        QCOMPARE(c.color.rgba(), rgba);
}

void TestGuiSettings::documentShapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("circles");
    QTest::addColumn<QStringList>("labelIds");

    QTest::newRow("empty text") << "" << 0 << QStringList();
    QTest::newRow("not JSON") << "labels: 2" << 0 << QStringList();
    QTest::newRow("truncated JSON") << R"({"labels": [{"id": "a"})" << 0 << QStringList();
    QTest::newRow("top level is an array") << R"([{"id": "a"}])" << 0 << QStringList();
    QTest::newRow("lists not arrays") << R"({"circles": {}, "labels": "x"})" << 0 << QStringList();
    // Empty circle objects still count, the unknown key is ignored, and the ids come back in file
    // order, not sorted.
    QTest::newRow("file order kept")
        << R"({"labels": [{"id": "b"}, {"id": "a"}, {"id": "c"}], "circles": [{}, {}],
              "other": 1})"
        << 2 << QStringList{"b", "a", "c"};
}

void TestGuiSettings::documentShapes()
{
    QFETCH(QString, text);
    QFETCH(int, circles);
    QFETCH(QStringList, labelIds);

    const GuiSettings settings = parseGuiSettings(text);
    // The flag is set even for text that is not JSON. It tells a parsed result from a
    // default-constructed GuiSettings, not good input from bad.
    QVERIFY(settings.valid);
    QCOMPARE(settings.circles.size(), circles);
    QStringList ids;
    for (const LabelSettings &l : settings.labels)
        ids << l.id;
    QCOMPARE(ids, labelIds);
}

void TestGuiSettings::duplicateIdsFirstWins()
{
    const GuiSettings settings = parseGuiSettings(
        R"({"labels": [{"id": "x", "text": "first"}, {"id": "X", "text": "case"},
                       {"id": "x", "text": "second"}]})");
    // Parsing keeps duplicates in the list; the choice between them falls to the lookup.
    QCOMPARE(settings.labels.size(), 3);
    const LabelSettings *found = findLabel(settings, QStringLiteral("x"));
    // Comparing addresses proves that the first entry itself is returned, since the later "x"
    // differs only in its text.
    QCOMPARE(found, &settings.labels[0]);
    QCOMPARE(labelText(settings, QStringLiteral("x")), QStringLiteral("first"));
    // Ids are case-sensitive, so "X" skips the first entry and finds the second.
    QCOMPARE(labelText(settings, QStringLiteral("X")), QStringLiteral("case"));
}

void TestGuiSettings::missingIdWarnsAndGivesEmptyText()
{
    const GuiSettings settings = parseGuiSettings(R"({"labels": [{"id": "a", "text": "t"}]})");
    // Messages are captured from here on, and the exact list below requires one warning per failed
    // lookup, whether it goes through findLabel or labelText.
    LogCapture log;
    QCOMPARE(findLabel(settings, QStringLiteral("status_devRev")), nullptr);
    QVERIFY(labelText(settings, QStringLiteral("A")).isEmpty());
    QCOMPARE(log.texts(QStringLiteral("warning")),
             QStringList({R"(No matching label with id "status_devRev" found)",
                          R"(No matching label with id "A" found)"}));
}

void TestGuiSettings::debugTexts_data()
{
    QTest::addColumn<LabelSettings>("label");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no-create")
        << label("8b2", -1, -1, -1, "", "5. Click here to start upgrade", false, true)
        << "Label '8b2': (-1,-1) {no-create} font='':-1: '5. Click here to start upgrade'";
    QTest::newRow("plain") << label("5", 37, 270, -1, "", "a\nb", true, true)
                           << "Label '5': (37,270) {} font='':-1: 'a\nb'";
    QTest::newRow("not-white") << label("s", 1, 2, 9, "Serif", "t", true, false)
                               << "Label 's': (1,2) {not-white} font='Serif':9: 't'";
    // When both flags are false, not-white comes before no-create; a flag that is true leaves no
    // mark in the braces.
    QTest::newRow("not-white no-create") << label("s", 1, 2, 0, "", "t", false, false)
                                         << "Label 's': (1,2) {not-white no-create} font='':0: 't'";
    // Chained arg() calls would replace markers inside values already inserted, such as the id %2.
    // This row requires id, font and text to come through literally.
    QTest::newRow("placeholders in text stay")
        << label("%2", 1, 2, 3, "%3", "%1 and %9", true, true)
        << "Label '%2': (1,2) {} font='%3':3: '%1 and %9'";
}

void TestGuiSettings::debugTexts()
{
    // This local variable hides the helper function of the same name within the test.
    QFETCH(LabelSettings, label);
    QFETCH(QString, expected);
    QCOMPARE(label.toString(), expected);
}

void TestGuiSettings::settingsDebugText()
{
    QCOMPARE(GuiSettings().toString(), QStringLiteral("GUI settings:\n\tInvalid\n"));

    // Labels come first in this JSON, yet the text lists circles first, so the order is set by
    // toString and not by the input.
    const GuiSettings settings = parseGuiSettings(
        R"({"labels": [{"id": "a", "text": "t", "create": false}],
            "circles": [{"name": "Head-button", "center": {"x": 298, "y": 290}, "radius": 20,
                         "pen_width": 5, "color": "#60FF4040"}]})");
    QCOMPARE(settings.circles.first().toString(),
             QStringLiteral("Circle 'Head-button': (298,290), r=20, w=5, color=#60ff4040"));
    QCOMPARE(settings.toString(),
             QStringLiteral("GUI settings:\n"
                            "\tCircle 'Head-button': (298,290), r=20, w=5, color=#60ff4040\n"
                            "\tLabel 'a': (-1,-1) {no-create} font='':-1: 't'\n"));
    // Empty input counts as parsed: only the heading appears, without the Invalid line.
    QCOMPARE(parseGuiSettings(QString()).toString(), QStringLiteral("GUI settings:\n"));
}

void TestGuiSettings::debugStreamQuoting()
{
    const GuiSettings settings = parseGuiSettings(R"({"labels": [{"id": "a", "text": "t"}],
                                                      "circles": [{"name": "c"}]})");
    LogCapture log;
    // The whole settings text is streamed without quotes, keeping its line breaks readable, and
    // automatic spacing must be back on for the next item. Single labels and circles are streamed
    // in quotes.
    qDebug() << settings << "after";
    qDebug() << settings.labels.first() << settings.circles.first();
    const QStringList lines = log.texts(QStringLiteral("debug"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], settings.toString() + QStringLiteral(" after"));
    QCOMPARE(lines[1], QStringLiteral("\"Label 'a': (-1,-1) {} font='':-1: 't'\" "
                                      "\"Circle 'c': (0,0), r=0, w=0, color=#ff000000\""));
}

void TestGuiSettings::unreadableFileRaisesErrorText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.json"));
    // Stays empty if nothing is thrown, so the comparison below also fails when the loader returns
    // normally. The loader throws a plain QString, which the handler must match by type.
    QString error;
    try {
        loadGuiSettings(path);
    } catch (const QString &text) {
        error = text;
    }
    QCOMPARE(error, QStringLiteral("Couldn't open file: ") + path);
}

void TestGuiSettings::embeddedFile()
{
    const GuiSettings settings = loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
    QVERIFY(settings.valid);

    QCOMPARE(settings.circles.size(), 1);
    QCOMPARE(settings.circles.first().toString(),
             QStringLiteral("Circle 'Head-button': (298,290), r=20, w=5, color=#60ff4040"));

    // Opening that all status texts in the file share, including its CR LF.
    const QString status = QStringLiteral("<span style=\"color:#000000; font-size:9pt\">\r\n");
    struct Expected
    {
        const char *id;
        int x, y;
        bool create;
        QString text;
    };
    // Rows follow file order because they are later compared by index. The texts mix CR LF with
    // bare LF, and both must survive parsing unchanged; %1 and %2 are still unfilled here.
    const QVector<Expected> expected = {
        {"2", 37, 32, true,
         QStringLiteral("<span style=\"font-size:20pt\">\r\n<span style=\"color:#FFFFFF; "
                        "font-weight:bold;\">Firmware upgrade</span>\n<br>\r\n<span "
                        "style=\"font-weight:bold\">%1</span>\r\n</span>")},
        {"4", 400, 32, true,
         QStringLiteral("<span style=\"font-size:20pt\">\r\nFirmware version:\n<br>\r\n%1</span>")},
        {"5", 37, 270, true, QStringLiteral("Follow the steps below\nto upgrade your product.")},
        {"7a", 37, 320, true, QStringLiteral("1. Disconnect power cable")},
        {"7b", 37, 350, true, QStringLiteral("2. Wait for 2 minutes")},
        {"7c", 37, 380, true,
         QStringLiteral("3. Press left \"MODEL\" button\n    while connecting power cable")},
        {"9", 37, 428, true, QStringLiteral("4. Connect USB cable")},
        {"8b2", -1, -1, false, QStringLiteral("5. Click here to start upgrade")},
        {"status_noDev", 37, 483, true,
         status +
             QStringLiteral("The USB cable must have a 'Type B' plug and a 'Type A' plug.</span>")},
        {"status_devConn", -1, -1, false, status + QStringLiteral("Connected to a %1.</span>")},
        {"status_devRev", -1, -1, false,
         status + QStringLiteral("Connected to a %1 with firmware version %2</span>")},
        {"status_devRevUnknown", -1, -1, false,
         status + QStringLiteral("Connected to a %1 with unknown firmware version.</span>")},
        {"app_name", 480, 387, false, QString()},
        {"sim_mode", 480, 407, false, QStringLiteral("Simulator mode")},
        {"debug_mode", 480, 427, false, QStringLiteral("Debug mode")},
    };
    // The original entries keep their order and values; the status texts added for the tool's
    // own outcomes sit among them, each a hidden status text.
    QVector<LabelSettings> original;
    for (const LabelSettings &l : settings.labels) {
        const bool known = std::any_of(expected.cbegin(), expected.cend(), [&l](const Expected &e) {
            return l.id == QLatin1String(e.id);
        });
        // Listed entries are collected in the order they appear; anything else has to pass the
        // three status checks below, whose failure message names the id.
        if (known) {
            original << l;
            continue;
        }
        QVERIFY2(l.id.startsWith(QStringLiteral("status_")), qPrintable(l.id));
        QVERIFY2(!l.create, qPrintable(l.id));
        QVERIFY2(l.text.startsWith(status), qPrintable(l.id));
    }
    // Has to come before the loop, which indexes both lists. It also catches a listed id that is
    // missing or appears twice: losing one of the 15 would leave 14.
    QCOMPARE(original.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const LabelSettings &l = original[i];
        QCOMPARE(l.id, QString::fromLatin1(expected[i].id));
        QCOMPARE(l.x, expected[i].x);
        QCOMPARE(l.y, expected[i].y);
        QCOMPARE(l.create, expected[i].create);
        QCOMPARE(l.text, expected[i].text);
        // Size, font and white are the same for all listed entries, so they are checked here and
        // have no column in the table.
        QCOMPARE(l.size, -1);
        QVERIFY(l.font.isEmpty());
        QVERIFY(l.white);
    }
}

void TestGuiSettings::embeddedFileKeepsCrLf()
{
    QFile file(QStringLiteral(":resources/settings_GUI.json"));
    // Opened without the Text flag, which would turn CR LF into LF while reading and defeat the
    // check.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Guards the next comparison, which would also hold as 0 == 0 for a file without any line
    // ends.
    QVERIFY(bytes.count('\n') > 20);
    // Equal counts mean that each LF follows a CR, so a single bare LF in the file fails the test.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    QVERIFY(!bytes.contains('\0'));
}

// The Q_OBJECT class lives in a .cpp file, so the moc output has to be included after it;
// otherwise its meta-object code would be missing at link time.
UPGRADER_TEST_MAIN(TestGuiSettings)
#include "tst_guisettings.moc"
