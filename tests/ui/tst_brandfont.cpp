/*
 * Checks that the brand font becomes the application default and that loading it twice changes
 * nothing: the family stays the same, two faces stay registered and each call logs one info line.
 * A file that holds no font must give an empty family name and a single warning. The messages are
 * read through a LogCapture made before the calls under test.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "ui/brandfont.h"

#include <QFontDatabase>

class TestBrandFont : public QObject
{
    Q_OBJECT

private slots:
    void loadedOnceAndMadeDefault();
    void unloadableFont();
};

void TestBrandFont::loadedOnceAndMadeDefault()
{
    LogCapture log;
    setDefaultFont();
    const QString family = brandFontFamily();
    setDefaultFont();
    QCOMPARE(brandFontFamily(), family);
    QVERIFY(!family.isEmpty());

    // Two faces registered, once: regular and bold of the one family.
    int registered = 0;
    // An id with no font behind it gives an empty list, so probing is harmless. Had the second
    // setDefaultFont() registered the faces again, the count would be 4.
    for (int id = 0; id < 16; ++id) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            ++registered;
            QCOMPARE(families, QStringList(family));
        }
    }
    QCOMPARE(registered, 2);
    const QStringList styles = QFontDatabase().styles(family);
    QVERIFY2(styles.contains(QStringLiteral("Regular")), qPrintable(styles.join(',')));
    QVERIFY2(styles.contains(QStringLiteral("Bold")), qPrintable(styles.join(',')));

    const QString line = QStringLiteral("Load/set default font: \"%1\"").arg(family);
    QCOMPARE(log.texts(QStringLiteral("info")), QStringList({line, line}));
    QVERIFY2(log.texts(QStringLiteral("warning")).isEmpty(),
             qPrintable(log.texts(QStringLiteral("warning")).join('\n')));

    const QFont font = QApplication::font();
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSize(), 11);
    QCOMPARE(font.weight(), int(QFont::Normal));
    QVERIFY(!font.italic());
    QCOMPARE(QWidget().font().family(), family);
}

void TestBrandFont::unloadableFont()
{
    LogCapture log;
    // The settings file is a readable resource but no font, so the content is refused and not the
    // path.
    QCOMPARE(loadFont(QStringLiteral(":resources/settings_GUI.json")), QString());
    QCOMPARE(
        log.texts(QStringLiteral("warning")),
        QStringList(QStringLiteral("Unable to load font from  \":resources/settings_GUI.json\"")));
}

UPGRADER_TEST_MAIN(TestBrandFont)
#include "tst_brandfont.moc"
