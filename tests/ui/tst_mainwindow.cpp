/*
 * Checks the upgrade window from outside: its geometry at several DPI values, the labels built
 * from settings, the install button's enabled state, keys, accessible names and the stop on a
 * missing status text. Most tests take a GuiContext, build a window through build() and inspect
 * its child widgets or the captured log. A test that needs a certain DPI sets logicalDpi before
 * build(), and cleanup() resets it. The layout and fatal tests start this same program again as a
 * child process, and an environment variable tells the child which role it has.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "base/platform.h"
#include "identity/productinfo.h"
#include "ui/brandfont.h"
#include "ui/circle.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "ui/statusline.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtMath>

#include <memory>

namespace {

// The build of a window with settings that lack the status line's text ends the process; the
// test runs it in a child: this test program started again with this variable set.
const char fatalChildVariable[] = "TST_MAINWINDOW_FATAL_SETTINGS";
// The layout at another DPI runs in a child whose screen has that logical DPI, so that the
// fonts grow with the positions as they do on such a desktop.
const char layoutChildVariable[] = "TST_MAINWINDOW_LAYOUT_DPI";

// The settings come from the JSON compiled into the program's resources, so tests using this
// context check the labels as delivered. Type 140 and revision 2.5.0 are the values that
// embeddedLabelContents expects to find again in the heading and the version label.
GuiContext embeddedContext()
{
    GuiContext context;
    context.settings = loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
    context.desiredType = 140;
    context.desiredRevision = QStringLiteral("2.5.0");
    return context;
}

// Only direct children of the window are listed, in the order they were added as children. Tests
// compare the whole list, so a label that is extra, absent or out of place fails the comparison.
QStringList labelNames(const QWidget *window)
{
    QStringList names;
    for (const QLabel *label :
         window->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        names << label->objectName();
    return names;
}

// The size of the label's text as a label lays it out, measured apart from the label: rich text
// in a document of the label's font without margin or wrapping, plain text line by line.
QSize laidOutTextSize(const QLabel *label)
{
    const QString text = label->text();
    // This mirrors QLabel's own choice: with AutoText the label shows rich text only if the text
    // looks like markup. Measuring markup as plain text would count the tags as visible
    // characters.
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // A QTextDocument has a margin of 4 by default, which would add 8 to both width and
        // height.
        document.setDocumentMargin(0);
        document.setHtml(text);
        const QSizeF size = document.size();
        // The document's size is fractional. Rounding up keeps a text that needs 100.2 pixels from
        // being reported as fitting into 100.
        return QSize(qCeil(size.width()), qCeil(size.height()));
    }
    const QFontMetrics metrics(label->font());
    QSize size(0, 0);
    // The width is that of the longest line and the height grows by one line for each part, so
    // "a\nb" gives two line heights. An empty text splits into one empty part and gives width 0
    // with one line height.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        size.setWidth(qMax(size.width(), metrics.horizontalAdvance(line)));
        size.setHeight(size.height() + metrics.height());
    }
    return size;
}

// Used in failure messages only: a rectangle at 207,417 of 250 by 40 reads "207,417 250x40".
QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

// Qt Test runs each private slot as a test function, once per row where a slot of the same name
// ending in _data supplies rows. The slots initTestCase and cleanup are hooks: the first runs once
// before the tests, the second after each test function or row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void geometry_data();
    void geometry();
    void labelsCreated_data();
    void labelsCreated();
    void embeddedLabelContents();
    void labelRules();
    void duplicateStatusIdsLastIsStatusLine();
    void buttonStartsDisabledAndLogs();
    void downloadSlots();
    void keys_data();
    void keys();
    void keyATwice();
    void installClickLogsOnlyWhenEnabled();
    void enabledButtonIsNeverCovered();
    void accessibleNames();
    void layoutAtDpi_data();
    void layoutAtDpi();
    void labelsFitAtDpi_data();
    void labelsFitAtDpi();
    void fatalStopWithoutStatusText_data();
    void fatalStopWithoutStatusText();

private:
    // Builds a window for the desktop's logical DPI: logicalDpi, or the screen's when it is 0.
    std::unique_ptr<MainWindow> build(const GuiContext &context, bool simulator = false);
    // Runs this row of the test function in a child whose screen has the logical DPI dpi and,
    // unless it is empty, the scale factor scaleFactor.
    void runAtDpi(const char *function, int dpi, const QString &scaleFactor = QString());

    // Passed on by build(), so a test has to set it before building its window. It is shared by
    // the test functions because they run on one object.
    double logicalDpi = 0.0;
};

void TestMainWindow::initTestCase()
{
    // The variable holds the settings text itself, not just a flag. An empty or unset value means
    // an ordinary run, so a settings text handed to a child must not be empty.
    const QByteArray fatalCase = qgetenv(fatalChildVariable);
    if (fatalCase.isEmpty())
        return;
    // Child: the message goes to standard error through the default handler.
    qInstallMessageHandler(nullptr);
    static GuiContext context;
    context.settings = parseGuiSettings(QString::fromUtf8(fatalCase));
    createMainWindow(context, nullptr, false);
    // A build that wrongly goes through ends here as a normal exit with code 0, which
    // fatalStopWithoutStatusText in the parent reports as a failure. Without this exit the child
    // would go on to run the test named on its command line.
    std::exit(0); // not reached when the build stops the program
}

// Runs after failed tests too, so a DPI set by a test that stopped halfway cannot leak into the
// next one.
void TestMainWindow::cleanup()
{
    logicalDpi = 0.0;
}

std::unique_ptr<MainWindow> TestMainWindow::build(const GuiContext &context, bool simulator)
{
    // The window gets no parent, so the unique_ptr is its only owner and the window goes away at
    // the end of the test that built it.
    return std::unique_ptr<MainWindow>(createMainWindow(context, nullptr, simulator, logicalDpi));
}

// Expected values are written out instead of computed, so that the direction of each rounding is
// pinned. Two sizes are kept because the window's fixed size and the size used for centring round
// differently.
void TestMainWindow::geometry_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("fixedSize");
    QTest::addColumn<QSize>("centredSize");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QRect>("button");
    QTest::addColumn<QPoint>("circleCentre");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<QPoint>("simLabel");
    QTest::addColumn<int>("versionWidth");

    QTest::newRow("96 dpi") << 96.0 << 1.0 << QSize(665, 517) << QSize(665, 517) << 50
                            << QRect(207, 417, 250, 40) << QPoint(298, 290) << 20 << 5
                            << QPoint(480, 407) << 228;
    // Sizes, button and pen width are cut: 207 * 1.25 = 258.75 gives 258, and a pen of 5 * 1.25 =
    // 6.25 gives 6. Offset, circle centre and label positions are rounded: 50 * 1.25 = 62.5 gives
    // 63, 298 * 1.25 = 372.5 gives 373, and 407 * 1.25 = 508.75 gives 509.
    QTest::newRow("120 dpi") << 120.0 << 1.25 << QSize(831, 646) << QSize(831, 646) << 63
                             << QRect(258, 521, 312, 50) << QPoint(373, 363) << 25 << 6
                             << QPoint(600, 509) << 285;
    // The desktop reports its logical DPI as a whole number.
    QTest::newRow("95.7 dpi is 96")
        << 95.7 << 1.0 << QSize(665, 517) << QSize(665, 517) << 50 << QRect(207, 417, 250, 40)
        << QPoint(298, 290) << 20 << 5 << QPoint(480, 407) << 228;
    // 119.6 / 96 would be a scale of about 1.246. The row expects exactly 1.25, so the DPI has to
    // be rounded to 120 before the scale is taken from it.
    QTest::newRow("119.6 dpi is 120")
        << 119.6 << 1.25 << QSize(831, 646) << QSize(831, 646) << 63 << QRect(258, 521, 312, 50)
        << QPoint(373, 363) << 25 << 6 << QPoint(600, 509) << 285;
    // 997.5 and 775.5: the fixed size cuts, the centring rounds up.
    QTest::newRow("144 dpi") << 144.0 << 1.5 << QSize(997, 775) << QSize(998, 776) << 75
                             << QRect(310, 625, 375, 60) << QPoint(447, 435) << 30 << 7
                             << QPoint(720, 611) << 342;
}

void TestMainWindow::geometry()
{
    QFETCH(double, dpi);
    QFETCH(double, scale);
    QFETCH(QSize, fixedSize);
    QFETCH(QSize, centredSize);
    QFETCH(int, offset);
    QFETCH(QRect, button);
    QFETCH(QPoint, circleCentre);
    QFETCH(int, radius);
    QFETCH(int, penWidth);
    QFETCH(QPoint, simLabel);
    QFETCH(int, versionWidth);

    // Has to precede build(), which reads this field when it creates the window.
    logicalDpi = dpi;
    const GuiContext context = embeddedContext();
    const auto window = build(context, true);

    QCOMPARE(window->scale(), scale);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window->minimumSize(), fixedSize);
    QCOMPARE(window->maximumSize(), fixedSize);
    QCOMPARE(window->size(), fixedSize);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred as the style centres: half the screen less half the window, each cut.
    const QPoint topLeft(screen.x() + screen.width() / 2 - centredSize.width() / 2,
                         screen.y() + screen.height() / 2 - centredSize.height() / 2 + offset);
    QCOMPARE(window->geometry().topLeft(), topLeft);

    QCOMPARE(window->installButton()->geometry(), button);
    // The bar occupies the very rectangle of the button, so one of them hides the other. It
    // therefore has to start hidden.
    QCOMPARE(window->progressBar()->geometry(), button);
    QVERIFY(window->progressBar()->isHidden());

    const QList<Circle *> circles = window->findChildren<Circle *>();
    QCOMPARE(circles.size(), 1);
    QCOMPARE(circles.first()->objectName(), QStringLiteral("Head-button"));
    QCOMPARE(circles.first()->centerX, circleCentre.x());
    QCOMPARE(circles.first()->centerY, circleCentre.y());
    QCOMPARE(circles.first()->radius, radius);
    QCOMPARE(circles.first()->penWidth, penWidth);
    // The widget is the square around the circle: at 96 dpi the centre 298,290 and radius 20 give
    // a widget at 278,270 of 40 by 40.
    QCOMPARE(circles.first()->geometry(),
             QRect(circleCentre - QPoint(radius, radius), QSize(2 * radius, 2 * radius)));
    QVERIFY(circles.first()->isVisible());

    const auto *sim = window->findChild<QLabel *>(QStringLiteral("GUI_sim_mode"));
    QVERIFY(sim);
    QCOMPARE(sim->pos(), simLabel);

    const auto *version = window->findChild<QLabel *>(QStringLiteral("GUI_4"));
    QVERIFY(version);
    QCOMPARE(version->width(), versionWidth);
}

void TestMainWindow::labelsCreated_data()
{
    QTest::addColumn<bool>("simulator");
    QTest::addColumn<QStringList>("names");

    // The order counts, since it is compared with the order of the window's children, and
    // labelsCreated uses the first and last names as the lower and upper ends of the labels'
    // stacking range.
    const QStringList plain = {"GUI_2",  "GUI_4",  "GUI_5", "GUI_7a",
                               "GUI_7b", "GUI_7c", "GUI_9", "GUI_status_noDev"};
    QTest::newRow("without simulator") << false << plain;
    QTest::newRow("with simulator") << true << (QStringList(plain) << "GUI_sim_mode");
}

void TestMainWindow::labelsCreated()
{
    QFETCH(bool, simulator);
    QFETCH(QStringList, names);

    logicalDpi = 96;
    const GuiContext context = embeddedContext();
    // This comparison comes before the index checks below because they look up the first and last
    // names. Once the list matches, those labels are known to exist.
    const auto window = build(context, simulator);
    // Creation order is stacking order: button, labels in file order, bar, circles on top.
    QCOMPARE(labelNames(window.get()), names);
    const QObjectList &children = window->children();
    const int button = children.indexOf(window->installButton());
    const int firstLabel = children.indexOf(window->findChild<QLabel *>(names.first()));
    const int lastLabel = children.indexOf(window->findChild<QLabel *>(names.last()));
    const int bar = children.indexOf(window->progressBar());
    const int circle = children.indexOf(window->findChild<Circle *>());
    // Sibling widgets that come later among the children are drawn above earlier ones. The bar can
    // cover the button only because it is created after it.
    QVERIFY(button < firstLabel && lastLabel < bar && bar < circle);

    QCOMPARE(window->installButton()->text(), QStringLiteral("5. Click here to start upgrade"));
    QCOMPARE(window->statusLabel(),
             window->findChild<QLabel *>(QStringLiteral("GUI_status_noDev")));
    QCOMPARE(window->statusLabel()->pos(), QPoint(37, 483));
    if (simulator)
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("GUI_sim_mode"))->text(),
                 QStringLiteral("Simulator mode"));
    // A widget counts as visible only when its window has been shown, and the test never calls
    // show(). So this also checks that createMainWindow shows the window itself.
    for (const QLabel *label : window->findChildren<QLabel *>())
        QVERIFY2(label->isVisible(), qPrintable(label->objectName()));
}

void TestMainWindow::embeddedLabelContents()
{
    logicalDpi = 96;
    const GuiContext context = embeddedContext();
    // The capture has to exist before the build, because the message about the overridden width is
    // logged while the labels are created.
    LogCapture log;
    const auto window = build(context);

    const auto *heading = window->findChild<QLabel *>(QStringLiteral("GUI_2"));
    // The settings text carries the placeholder %1, and the label must show it replaced by the
    // long name of type 140. The next check spells out that name, so an empty name on both sides
    // could not pass unnoticed.
    QCOMPARE(heading->text(), labelText(context.settings, QStringLiteral("2"))
                                  .replace(QStringLiteral("%1"), productLongName(140)));
    QVERIFY(heading->text().contains(QStringLiteral("Velmora K20 Plus<br>Velmora K20")));
    QCOMPARE(heading->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(heading->pos(), QPoint(37, 32));

    const auto *version = window->findChild<QLabel *>(QStringLiteral("GUI_4"));
    QVERIFY(version->text().endsWith(QStringLiteral("\r\n2.5.0</span>")));
    QCOMPARE(version->alignment(), Qt::AlignRight | Qt::AlignTop);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 for the edge. With the
    // width of 228 this places the label from x 400 up to 628.
    QCOMPARE(version->geometry().right() + 1, 628);
    // QDebug prints a QString in quotes with line breaks and inner quotes escaped, so the raw
    // settings text is escaped the same way before comparing. The two spaces before 228 are part
    // of the logged text.
    QVERIFY(log.texts(QStringLiteral("info"))
                .contains(QStringLiteral("Overriding width to  228 for text: \"") +
                          labelText(context.settings, QStringLiteral("4"))
                              .replace(QStringLiteral("\r"), QStringLiteral("\\r"))
                              .replace(QStringLiteral("\n"), QStringLiteral("\\n"))
                              .replace(QStringLiteral("\""), QStringLiteral("\\\"")) +
                          QStringLiteral("\"")));

    // Labels are as high as their lines of text, as wide as the whole text.
    const auto *steps = window->findChild<QLabel *>(QStringLiteral("GUI_5"));
    const QFontMetrics metrics(steps->font());
    QCOMPARE(steps->height(), 2 * metrics.height());
    // The advance is taken over the entire string, not line by line as in laidOutTextSize, so the
    // label may be wider than its longest line but not too narrow for it.
    QCOMPARE(steps->width(), metrics.horizontalAdvance(steps->text()));
    // Compared with a fresh QLabel, which shows that this label keeps Qt's default alignment,
    // unlike GUI_2 and GUI_4 with their explicit ones.
    QCOMPARE(steps->alignment(), QLabel().alignment());
    QCOMPARE(steps->styleSheet(),
             QStringLiteral(
                 "QLabel { background-color : rgba(0,0,0,0%); color : rgba(175,175,175,100%); }"));

    QCOMPARE(
        window->styleSheet(),
        QStringLiteral("QMainWindow { border-image:url(\"://resources/background.jpg\") 0 0 0 0 "
                       "stretch stretch; }"));
    QCOMPARE(window->installButton()->objectName(), QStringLiteral("GUI_8"));
    QVERIFY(!window->installButton()->isFlat());
    QCOMPARE(window->installButton()->minimumHeight(), 30);
}

// Each entry below isolates one rule for turning settings into labels. The scale of 1.25 makes
// rounding visible, which 96 dpi would not.
void TestMainWindow::labelRules()
{
    logicalDpi = 120;
    GuiContext context;
    context.desiredType = 7; // no catalogue entry: empty name
    context.settings = parseGuiSettings(R"({"labels": [
        {"id": "status_noDev", "text": "status"},
        {"id": "zero_x", "position": {"x": 0, "y": 100}, "text": "a"},
        {"id": "x_only", "position": {"x": 10}, "text": "b"},
        {"id": "empty", "position": {"x": 10, "y": 10}, "text": ""},
        {"id": "not_created", "create": false, "text": "c"},
        {"id": "app_name", "create": false, "text": "d"},
        {"id": "debug_mode", "create": false, "text": "e"},
        {"id": "black", "white": false, "position": {"x": 3, "y": 5}, "text": "f"},
        {"id": "family", "font": "Serif", "text": "g"},
        {"id": "sized", "size": 10, "text": "h"},
        {"id": "2", "text": "[%1]"},
        {"id": "3", "text": "three"},
        {"id": "4_hdr", "text": "header"}
    ]})");
    const auto window = build(context, false);

    // Of the 13 entries 9 become labels. The one with empty text and the three with create set to
    // false are left out, while an entry without a position is still created.
    QCOMPARE(labelNames(window.get()),
             QStringList({"GUI_status_noDev", "GUI_zero_x", "GUI_x_only", "GUI_black", "GUI_family",
                          "GUI_sized", "GUI_2", "GUI_3", "GUI_4_hdr"}));
    // An id without a label gives a null pointer here, so use it only for ids already confirmed by
    // the list comparison above.
    const auto label = [&window](const char *id) {
        return window->findChild<QLabel *>(QStringLiteral("GUI_") + QLatin1String(id));
    };
    // A zero coordinate counts as no position at all: with x 0 the y of 100 is dropped too,
    // instead of giving 0,125. The same holds for an entry that has only one of the two
    // coordinates.
    QCOMPARE(label("zero_x")->pos(), QPoint(0, 0));
    QCOMPARE(label("x_only")->pos(), QPoint(0, 0));
    QCOMPARE(label("black")->pos(), QPoint(4, 6)); // 3.75 and 6.25
    QCOMPARE(label("black")->styleSheet(),
             QStringLiteral("QLabel { background-color : rgba(0,0,0,0%); color : black; }"));
    // QFont::family() returns the family that was asked for, so the check does not depend on that
    // font being installed.
    QCOMPARE(label("family")->font().family(), QStringLiteral("Serif"));
    // Physical DPI over 110, and 1.3 times that on Windows; the pixel size is cut.
    double factor = QGuiApplication::primaryScreen()->physicalDotsPerInch() / 110.0;
    if (compiledPlatform() == Platform::Windows)
        factor *= 1.3;
    QCOMPARE(fontPixelFactor(), factor);
    // For example, a screen of 96 physical dots per inch gives 96 / 110 = 0.873 and so 8 pixels
    // for size 10. On Windows the factor is 1.135 and the result 11 pixels.
    QCOMPARE(label("sized")->font().pixelSize(), int(10 * factor));
    QVERIFY(label("sized")->font().pixelSize() > 0);
    // With an empty product name the placeholder is removed rather than left standing as %1.
    QCOMPARE(label("2")->text(), QStringLiteral("[]"));
    QCOMPARE(label("3")->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(label("4_hdr")->alignment(), Qt::AlignRight | Qt::AlignTop);
    // The width is that of the version label, 228 * 1.25 = 285, although this entry's id is
    // "4_hdr" and not "4".
    QCOMPARE(label("4_hdr")->width(), 285);
    // Without an "8b2" entry the button keeps an empty caption.
    QVERIFY(window->installButton()->text().isEmpty());
}

// Both entries become labels with the same object name, so a lookup by name cannot tell them
// apart. The test goes by creation order instead and expects the status line to be the later
// label.
void TestMainWindow::duplicateStatusIdsLastIsStatusLine()
{
    GuiContext context;
    context.settings = parseGuiSettings(R"({"labels": [
        {"id": "status_noDev", "text": "first"}, {"id": "status_noDev", "text": "second"}]})");
    const auto window = build(context);
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(window->statusLabel(), labels.last());
    QCOMPARE(window->statusLabel()->text(), QStringLiteral("second"));
}

void TestMainWindow::buttonStartsDisabledAndLogs()
{
    const GuiContext context = embeddedContext();
    LogCapture log;
    const auto window = build(context);
    QVERIFY(!window->downloadMode());
    QVERIFY(!window->installButton()->isEnabled());
    // Only the last two messages are compared, because the build logs others before them, such as
    // the width message. Their order shows that the mode is reported before the button's state.
    QCOMPARE(log.texts(QStringLiteral("info")).mid(log.texts(QStringLiteral("info")).size() - 2),
             QStringList({"MainWindow downloadMode: setEnabled false", "Download  disabled"}));
}

void TestMainWindow::downloadSlots()
{
    const GuiContext context = embeddedContext();
    const auto window = build(context);
    QSignalSpy changed(window.get(), &MainWindow::downloadModeChanged);
    // Started after the build so that the two messages checked at the end come from the first
    // enableDownload() and not from the window's initial state.
    LogCapture log;

    window->enableDownload();
    QVERIFY(window->downloadMode());
    QVERIFY(window->installButton()->isEnabled());
    // Enabling twice must leave the button enabled; this is what sets it apart from
    // toggleDownload().
    window->enableDownload();
    QVERIFY(window->installButton()->isEnabled());
    window->toggleDownload();
    QVERIFY(!window->installButton()->isEnabled());
    window->toggleDownload();
    QVERIFY(window->installButton()->isEnabled());
    window->disableDownload();
    QVERIFY(!window->installButton()->isEnabled());
    // Five calls give five signals, including the second enableDownload(), which changes nothing.
    // Receivers therefore cannot take the signal as proof that the mode differs from before.
    QCOMPARE(changed.count(), 5);
    QCOMPARE(log.texts(QStringLiteral("info")).mid(0, 2),
             QStringList({"MainWindow downloadMode: setEnabled true", "Download  enabled"}));
}

// Each row starts from a new window with download mode off. Key and modifiers are held as int and
// cast back to the Qt types when the key is sent.
void TestMainWindow::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("downloadMode");
    QTest::addColumn<int>("finished");

    QTest::newRow("A") << int(Qt::Key_A) << int(Qt::NoModifier) << true << 0;
    QTest::newRow("Shift+A") << int(Qt::Key_A) << int(Qt::ShiftModifier) << true << 0;
    // A modifier does not turn the key into another command: A toggles and Q finishes with or
    // without one.
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << true << 0;
    QTest::newRow("Q") << int(Qt::Key_Q) << int(Qt::NoModifier) << false << 1;
    QTest::newRow("Shift+Q") << int(Qt::Key_Q) << int(Qt::ShiftModifier) << false << 1;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << 1;
    QTest::newRow("other key") << int(Qt::Key_B) << int(Qt::NoModifier) << false << 0;
    // The button is disabled at this point, and Return must neither enable it nor finish the
    // window.
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 0;
}

void TestMainWindow::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, downloadMode);
    QFETCH(int, finished);

    const GuiContext context = embeddedContext();
    const auto window = build(context);
    QSignalSpy finishedSpy(window.get(), &MainWindow::finished);
    QTest::keyClick(window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(window->downloadMode(), downloadMode);
    QCOMPARE(window->installButton()->isEnabled(), downloadMode);
    QCOMPARE(finishedSpy.count(), finished);
}

// keys() sees only the first press, so a key that merely enabled would pass there. The second
// press, here with Shift, shows that A switches back as well.
void TestMainWindow::keyATwice()
{
    const GuiContext context = embeddedContext();
    const auto window = build(context);
    QTest::keyClick(window.get(), Qt::Key_A);
    QVERIFY(window->installButton()->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ShiftModifier);
    QVERIFY(!window->installButton()->isEnabled());
    QVERIFY(!window->downloadMode());
}

void TestMainWindow::installClickLogsOnlyWhenEnabled()
{
    const GuiContext context = embeddedContext();
    const auto window = build(context);
    QSignalSpy clicked(window->installButton(), &QPushButton::clicked);
    LogCapture log;
    // The event goes straight to the button widget. A disabled button ignores it, so neither the
    // signal nor the log line may appear.
    QTest::mouseClick(window->installButton(), Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!log.texts(QStringLiteral("info")).contains(QStringLiteral("Install clicked")));

    window->enableDownload();
    // enableDownload() logs messages of its own, which would break the comparison with the exact
    // list below.
    log.clear();
    QTest::mouseClick(window->installButton(), Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(log.texts(QStringLiteral("info")), QStringList(QStringLiteral("Install clicked")));
}

// The bar lies on the button's rectangle and above it, so an enabled button under a visible bar
// could not be reached by the mouse. Both ways of enabling are checked, the slot and the A key.
void TestMainWindow::enabledButtonIsNeverCovered()
{
    const GuiContext context = embeddedContext();
    const auto window = build(context);
    ProgressBar *bar = window->progressBar();

    bar->startAutoProgress(QStringLiteral("Uploading & verifying"), 0.5);
    QVERIFY(bar->isVisible());
    window->enableDownload();
    QVERIFY(bar->isHidden());

    // The key toggles, so the mode has to be off first; otherwise pressing A would disable the
    // button and the check would miss its case.
    window->disableDownload();
    bar->startAutoProgress(QStringLiteral("Done"), 0.5);
    QTest::keyClick(window.get(), Qt::Key_A);
    QVERIFY(window->installButton()->isEnabled());
    QVERIFY(bar->isHidden());

    // Disabling leaves the bar as it is.
    bar->show();
    window->disableDownload();
    QVERIFY(bar->isVisible());
}

void TestMainWindow::accessibleNames()
{
    const GuiContext context = embeddedContext();
    const auto window = build(context);
    const QList<QWidget *> widgets = {window->installButton(), window->progressBar(),
                                      window->statusLabel()};
    QStringList names;
    for (QWidget *widget : widgets) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        const QString name = accessible->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
        // Equality with the widget's own accessibleName() shows that the name was set explicitly.
        // Qt would otherwise derive one from the visible text, which for the status line changes
        // all the time.
        QCOMPARE(name, widget->accessibleName());
        names << name;
    }
    QCOMPARE(names, QStringList({"Install firmware", "Upgrade progress", "Status"}));
    // The status line's name stays while its text follows the flow.
    window->statusLabel()->setText(QStringLiteral("Connected to a K20."));
    QCOMPARE(QAccessible::queryAccessibleInterface(window->statusLabel())->text(QAccessible::Name),
             QStringLiteral("Status"));
}

// Called from the parent run only; the child, started with the same function and row, performs the
// actual checks. Failures are recorded through the QVERIFY macros, which return from this helper
// but not from its caller, so the caller has to return by itself.
void TestMainWindow::runAtDpi(const char *function, int dpi, const QString &scaleFactor)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This marks the process as the child. Without it the started test would take the parent's
    // path again and start another child, without end.
    environment.insert(QString::fromLatin1(layoutChildVariable), QString::number(dpi));
    // Makes Qt report this value as the screen's logical DPI, whatever the real desktop has.
    environment.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A scale factor set on the machine running the tests would be inherited and distort the rows
    // that ask for none.
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (!scaleFactor.isEmpty())
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    // Under AddressSanitizer the child's own leak check is off: the window loads and unloads
    // Qt's JPEG plugin (its background), whose library keeps thread-local data, and LeakSanitizer
    // ends the child at its exit in a fatal error of its own while it walks that unloaded
    // library's block ("Tracer caught signal 11"), whatever the child did. What the child checks
    // is the layout; the leaks of the same window are checked in this process's own tests.
    const QString sanitizerOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizerOptions.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           sanitizerOptions + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child's report goes to a file: without a console, a Windows test program writes
    // its report to the debugger, not to standard output.
    QTemporaryDir reportFolder;
    QVERIFY(reportFolder.isValid());
    const QString report = reportFolder.filePath(QStringLiteral("report.txt"));
    const QString name = QString::fromLatin1(function);
    // The argument has the form function:row, for example "layoutAtDpi:120 dpi", so the child runs
    // just the current row. Row names must therefore be the same in both processes, which they are
    // as both run the same program.
    child.start(QCoreApplication::applicationFilePath(),
                {name + QStringLiteral(":") + QString::fromLatin1(QTest::currentDataTag()),
                 QStringLiteral("-o"), report + QStringLiteral(",txt")});
    QVERIFY(child.waitForFinished(120000));
    QFile reportFile(report);
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    const QString output = QString::fromLocal8Bit(child.readAll() + reportFile.readAll());
    // Qt Test exits with the number of failed tests, so 0 means no failure. The child's whole
    // output serves as the message, since it names the check that failed.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output));
    // An exit code of 0 alone is not enough, as a skipped test also ends with 0. The PASS line
    // proves that the named function really ran to its end.
    QVERIFY2(
        output.contains(QStringLiteral("PASS   : TestMainWindow::") + name + QStringLiteral("(")),
        qPrintable(output));
}

void TestMainWindow::layoutAtDpi_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("96 dpi") << 96;
    QTest::newRow("120 dpi") << 120;
    QTest::newRow("144 dpi") << 144;
}

void TestMainWindow::layoutAtDpi()
{
    QFETCH(int, dpi);

    // The parent must not go on to the checks below, since its own screen need not have the DPI of
    // this row.
    if (qEnvironmentVariableIsEmpty(layoutChildVariable)) {
        runAtDpi("layoutAtDpi", dpi);
        return;
    }

    // The child: a desktop of this DPI with the brand font, as start-up sets it.
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), qreal(dpi));
    logicalDpi = dpi;
    setDefaultFont();
    const GuiContext context = embeddedContext();
    const auto window = build(context, true);
    // The clicks below are sent to the native window, so it has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    const QRect button = window->installButton()->geometry();
    QCOMPARE(window->progressBar()->geometry(), button);
    const QList<QLabel *> labels =
        window->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    // Keeps the loop from passing without having checked anything if the lookup finds few or no
    // labels.
    QVERIFY(labels.size() >= 8);
    for (const QLabel *label : labels) {
        const QString what = label->objectName() + QStringLiteral(" at ") +
                             QString::number(label->geometry().y()) + QStringLiteral("+") +
                             QString::number(label->height());
        QVERIFY2(!label->geometry().intersects(button), qPrintable(what));
        // Labels lie above the button in the stacking order, so one that took mouse events would
        // block clicks wherever it reached over the button.
        QVERIFY2(label->testAttribute(Qt::WA_TransparentForMouseEvents), qPrintable(what));
    }

    // A click 3 pixels inside each corner reaches the button.
    window->enableDownload();
    QSignalSpy clicked(window->installButton(), &QPushButton::clicked);
    // At 96 dpi the button covers 207,417 to 456,456, since QRect's corners are its last inner
    // pixels. The points are then 210,420 and 453,420 above, 210,453 and 453,453 below.
    const QVector<QPoint> corners = {
        button.topLeft() + QPoint(3, 3), button.topRight() + QPoint(-3, 3),
        button.bottomLeft() + QPoint(3, -3), button.bottomRight() + QPoint(-3, -3)};
    for (int i = 0; i < corners.size(); ++i) {
        QCOMPARE(window->childAt(corners[i]), window->installButton());
        // Sent to the window and not to the button, so Qt itself picks the widget under the point
        // as it does for a real mouse. A widget lying over the corner would catch the click, and
        // the count would stay behind.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, corners[i]);
        QCOMPARE(clicked.count(), i + 1);
    }

    // Every status text fits the status line's room at the window's bottom, with long names.
    QLabel *status = window->statusLabel();
    QVERIFY(window->rect().contains(status->geometry()));
    // Placeholder values for the status texts, chosen long so that the check covers a wide case.
    const QStringList values = {QStringLiteral("Q7 Industrial"), QStringLiteral("Q7 Industrial")};
    for (const LabelSettings &entry : context.settings.labels) {
        if (!entry.id.startsWith(QStringLiteral("status_")))
            continue;
        writeStatusText(status, entry.text, values);
        const QSize needed = status->sizeHint();
        const QString what = entry.id + QStringLiteral(" needs ") +
                             QString::number(needed.width()) + QStringLiteral("x") +
                             QString::number(needed.height()) + QStringLiteral(", has ") +
                             QString::number(status->width()) + QStringLiteral("x") +
                             QString::number(status->height());
        // The label keeps the size it was built with while its text changes, so a text needing
        // more room would be cut off on screen.
        QVERIFY2(needed.width() <= status->width() && needed.height() <= status->height(),
                 qPrintable(what));
    }
}

void TestMainWindow::labelsFitAtDpi_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("scaleFactor");
    QTest::newRow("96 dpi") << 96 << QString();
    QTest::newRow("120 dpi") << 120 << QString();
    QTest::newRow("144 dpi") << 144 << QString();
    QTest::newRow("192 dpi") << 192 << QString();
    // Qt's own scaling of the whole desktop by 1.3, as a user may set it.
    QTest::newRow("96 dpi, scale factor 1.3") << 96 << QStringLiteral("1.3");
}

// Goes further than layoutAtDpi: it covers all created labels, more DPI values and a scale factor,
// and measures the text apart from the label instead of relying on its size hint.
void TestMainWindow::labelsFitAtDpi()
{
    QFETCH(int, dpi);
    QFETCH(QString, scaleFactor);

    if (qEnvironmentVariableIsEmpty(layoutChildVariable)) {
        runAtDpi("labelsFitAtDpi", dpi, scaleFactor);
        return;
    }

    // The child: a desktop of this DPI with the brand font, as start-up sets it.
    logicalDpi = dpi;
    setDefaultFont();
    const GuiContext context = embeddedContext();
    const auto window = build(context, true);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Every label the settings create, the status line with each of its texts.
    QVector<QPair<QLabel *, QString>> shown;
    for (const LabelSettings &entry : context.settings.labels) {
        // An entry without a label has to be explained: "8b2" is the button's caption, and entries
        // with create set to false or with empty text make no label. Any other gap means the label
        // was lost.
        if (auto *label = window->findChild<QLabel *>(QStringLiteral("GUI_") + entry.id))
            shown.append({label, label->text()});
        else
            QVERIFY2(entry.id == QLatin1String("8b2") || !entry.create || entry.text.isEmpty(),
                     qPrintable(entry.id));
    }
    // The eight ordinary labels and the simulator label must be there before the status texts are
    // added, so that the final loop has something to check.
    QVERIFY(shown.size() >= 9);
    QLabel *status = window->statusLabel();
    const QStringList values = {QStringLiteral("Q7 Industrial"), QStringLiteral("Q7 Industrial")};
    for (const LabelSettings &entry : context.settings.labels) {
        if (entry.id.startsWith(QStringLiteral("status_"))) {
            writeStatusText(status, entry.text, values);
            // The text is stored next to the label because the status label occurs once per status
            // text and holds only the latest one.
            shown.append({status, status->text()});
        }
    }

    for (const auto &item : shown) {
        QLabel *label = item.first;
        // Puts back the text belonging to this item; without it the status label would be measured
        // each time with the last text written above.
        label->setText(item.second);
        const QSize needed = laidOutTextSize(label);
        // The area inside the label's frame and margins, which is what the text can really use.
        const QRect room = label->contentsRect();
        const QString what = label->objectName() + QStringLiteral(" at ") +
                             rectText(label->geometry()) + QStringLiteral(" needs ") +
                             QString::number(needed.width()) + QStringLiteral("x") +
                             QString::number(needed.height()) + QStringLiteral(": ") + item.second;
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(what));
        QVERIFY2(window->rect().contains(label->geometry()), qPrintable(what));
    }
}

// The cases differ in where the text is lost. Without a matching entry, as with text that is not
// JSON, the lookup warning comes before the fatal message; an entry that exists but is empty gives
// the fatal message alone.
void TestMainWindow::fatalStopWithoutStatusText_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("lookupWarning");

    QTest::newRow("no status entry")
        << R"({"labels": [{"id": "status_devConn", "text": "x"}]})" << true;
    QTest::newRow("empty status text")
        << R"({"labels": [{"id": "status_noDev", "text": ""}]})" << false;
    QTest::newRow("not JSON") << "<html>" << true;
}

void TestMainWindow::fatalStopWithoutStatusText()
{
    QFETCH(QString, settings);
    QFETCH(bool, lookupWarning);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The settings travel in the variable's value, which initTestCase of the child parses.
    environment.insert(QString::fromLatin1(fatalChildVariable), settings);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without a console Qt's default handler on Windows writes to the debugger, not to standard
    // error.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // initTestCase runs first, whatever function is named.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("keyATwice")});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
#ifdef Q_OS_WIN
    // abort() on Windows ends the process with an exit code, not by a signal.
    QVERIFY2(child.exitCode() != 0, qPrintable(output));
#else
    // The fatal message aborts the process by a signal, which QProcess reports as a crash. A child
    // that got past the build would exit normally with code 0 and fail here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
#endif
    QVERIFY2(output.contains(QStringLiteral("No message with id 'status_noDev' found, aborting")),
             qPrintable(output));
    // Compared in both directions: the warning must appear where the id is not found and must be
    // absent where the entry exists with an empty text.
    QCOMPARE(output.contains(QStringLiteral("No matching label with id \"status_noDev\" found")),
             lookupWarning);
}

// The children are started from this same program file, so whatever this main sets up applies to
// them as well. The moc file is included after it because the class with Q_OBJECT is defined in
// this source file and not in a header.
UPGRADER_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
