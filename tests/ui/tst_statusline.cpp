/*
 * Checks which label the status line picks for each device problem, start-up problem and
 * unfinished check on each platform, and that the embedded settings hold a fitting text for it.
 * The first tests compare label ids alone, with the platform passed in, so one machine covers all
 * systems. The later ones collect the ids through problemLabels and look them up in the settings.
 * The Windows and Linux lists are paired by position, which works because problemLabels builds
 * them in the same order for every platform.
 */
#include "common/testmain.h"

#include "ui/guisettings.h"
#include "ui/statusline.h"

#include <QtTest>

// Allows Platform as a column type in the test tables.
Q_DECLARE_METATYPE(Platform)

namespace {

const QVector<Platform> allPlatforms = {Platform::Linux, Platform::MacOS, Platform::Windows,
                                        Platform::Unknown};

// Loaded on the first call rather than during static initialisation, then kept for the whole run,
// so the returned reference and pointers to its labels stay usable.
const GuiSettings &embeddedSettings()
{
    static const GuiSettings settings =
        loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
    return settings;
}

// Every label id the status line names for a problem or an unfinished check on the platform.
QStringList problemLabels(Platform platform)
{
    // Walks the enums by number, from the first to the last problem named in each loop. A new
    // enumerator is covered only if it lies between those two; None is left out because it names
    // no problem.
    QStringList ids;
    for (int p = int(DeviceProblem::AccessDenied); p <= int(DeviceProblem::NoSpaceForFile); ++p)
        ids << deviceProblemLabel(DeviceProblem(p), platform);
    for (int p = int(StartupProblem::NoWorkDirectory); p <= int(StartupProblem::SimulatorNeedsBash);
         ++p)
        ids << startupProblemLabel(StartupProblem(p), platform);
    // The flag says whether the check failed for lack of space (true) or because the device was
    // not read (false).
    ids << checkNotCompletedStatus(false, platform).labelId
        << checkNotCompletedStatus(true, platform).labelId;
    return ids;
}

} // namespace

class TestStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void labelForPlatform_data();
    void labelForPlatform();
    void compiledPlatformIsTheDefault();
    void everyProblemLabelExists_data();
    void everyProblemLabelExists();
    void windowsTextsFitTheirLinuxPlace_data();
    void windowsTextsFitTheirLinuxPlace();
};

// What the status line says for a problem on each system: only the advice that names the
// system's own means (USB permissions, the temporary folder) differs on Windows.
void TestStatusLine::labelForPlatform_data()
{
    QTest::addColumn<int>("kind"); // 0: device problem, 1: start-up problem, 2: unfinished check
    QTest::addColumn<int>("problem");
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("labelId");

    struct Row
    {
        const char *name;
        int kind;
        // An enumerator of the enum that kind selects; for kind 2 it is the no-space flag as 0 or
        // 1.
        int problem;
        const char *elsewhere; // Linux, macOS and an unknown system
        const char *windows;
    };
    const Row rows[] = {
        {"no access", 0, int(DeviceProblem::AccessDenied), "status_noAccess",
         "status_noAccess_windows"},
        {"busy", 0, int(DeviceProblem::Busy), "status_busy", "status_busy"},
        {"several devices", 0, int(DeviceProblem::MultipleDevices), "status_multipleDevices",
         "status_multipleDevices"},
        {"read failed", 0, int(DeviceProblem::ReadFailed), "status_readFailed",
         "status_readFailed"},
        {"unusable serial", 0, int(DeviceProblem::UnusableSerial), "status_unusableSerial",
         "status_unusableSerial"},
        {"driver missing", 0, int(DeviceProblem::DriverMissing), "status_driverMissing",
         "status_driverMissing"},
        {"no space to read", 0, int(DeviceProblem::NoSpaceForFile), "status_readNoSpace",
         "status_readNoSpace"},
        {"no device problem", 0, int(DeviceProblem::None), "", ""},
        {"no work folder", 1, int(StartupProblem::NoWorkDirectory), "status_noWorkDir",
         "status_noWorkDir_windows"},
        {"tool cannot run", 1, int(StartupProblem::ToolCannotRun), "status_toolCannotRun",
         "status_toolCannotRun"},
        {"firmware unusable", 1, int(StartupProblem::FirmwareUnusable), "status_firmwareUnusable",
         "status_firmwareUnusable"},
        {"tool not allowed", 1, int(StartupProblem::ToolNotAllowed), "status_toolNotAllowed",
         "status_toolNotAllowed"},
        {"simulator needs bash", 1, int(StartupProblem::SimulatorNeedsBash),
         "status_simulatorNeedsBash", "status_simulatorNeedsBash"},
        {"no start-up problem", 1, int(StartupProblem::None), "", ""},
        {"check: device not read", 2, 0, "status_checkNotRead", "status_checkNotRead"},
        {"check: no space", 2, 1, "status_checkNoSpace", "status_checkNoSpace_windows"},
    };
    // Every row is repeated for each platform, 16 rows times 4 giving 64 cases. "no access", for
    // instance, expects status_noAccess_windows on Windows and status_noAccess on the other three.
    for (const Row &row : rows) {
        for (Platform platform : allPlatforms) {
            // An unknown platform falls on the same side as Linux and macOS.
            const bool windows = platform == Platform::Windows;
            QTest::addRow("%s, %s", row.name, qPrintable(platformText(platform)))
                << row.kind << row.problem << platform
                << QString::fromLatin1(windows ? row.windows : row.elsewhere);
        }
    }
}

void TestStatusLine::labelForPlatform()
{
    QFETCH(int, kind);
    QFETCH(int, problem);
    QFETCH(Platform, platform);
    QFETCH(QString, labelId);

    QString shown;
    if (kind == 0)
        shown = deviceProblemLabel(DeviceProblem(problem), platform);
    else if (kind == 1)
        shown = startupProblemLabel(StartupProblem(problem), platform);
    else
        shown = checkNotCompletedStatus(problem != 0, platform).labelId;
    QCOMPARE(shown, labelId);
    // These texts have no placeholders to fill, so no values may come with the label.
    if (kind == 2)
        QVERIFY(checkNotCompletedStatus(problem != 0, platform).values.isEmpty());
}

// The window picks the labels of the system the program was built for.
void TestStatusLine::compiledPlatformIsTheDefault()
{
    // The comparisons up to the #ifdef only show that the default argument agrees with
    // compiledPlatform(); they would also pass if that function named the wrong system.
    const Platform platform = compiledPlatform();
    QCOMPARE(deviceProblemLabel(DeviceProblem::AccessDenied),
             deviceProblemLabel(DeviceProblem::AccessDenied, platform));
    QCOMPARE(startupProblemLabel(StartupProblem::NoWorkDirectory),
             startupProblemLabel(StartupProblem::NoWorkDirectory, platform));
    QCOMPARE(checkNotCompletedStatus(true).labelId,
             checkNotCompletedStatus(true, platform).labelId);
#ifdef Q_OS_WIN
    // Compares with a literal id, which ties the default to the system of this build.
    QCOMPARE(deviceProblemLabel(DeviceProblem::AccessDenied),
             QStringLiteral("status_noAccess_windows"));
#else
    // macOS builds take this branch too.
    QCOMPARE(deviceProblemLabel(DeviceProblem::AccessDenied), QStringLiteral("status_noAccess"));
#endif
}

// No problem leaves the status line empty on any system: each label it names is in the
// settings file the program carries.
void TestStatusLine::everyProblemLabelExists_data()
{
    QTest::addColumn<Platform>("platform");
    for (Platform platform : allPlatforms)
        QTest::newRow(qPrintable(platformText(platform))) << platform;
}

void TestStatusLine::everyProblemLabelExists()
{
    QFETCH(Platform, platform);
    const GuiSettings &settings = embeddedSettings();
    // If the settings could not be loaded, this fails at once instead of reporting a single
    // missing label.
    QVERIFY(!settings.labels.isEmpty());
    for (const QString &id : problemLabels(platform)) {
        const LabelSettings *label = findLabel(settings, id);
        QVERIFY2(label, qPrintable(id));
        // These entries only supply text for the existing status line; with create set, the window
        // would be asked for a label of its own.
        QVERIFY2(!label->create, qPrintable(id));
        QVERIFY2(!label->text.isEmpty(), qPrintable(id));
    }
}

// A Windows text takes its Linux counterpart's place in the window: the same markup, the same
// number of lines, no longer; and each names only its own system's means.
void TestStatusLine::windowsTextsFitTheirLinuxPlace_data()
{
    QTest::addColumn<QString>("linuxId");
    QTest::addColumn<QString>("windowsId");
    const QStringList linuxIds = problemLabels(Platform::Linux);
    const QStringList windowsIds = problemLabels(Platform::Windows);
    // Both lists are read with the same index below, so their lengths have to match first.
    QCOMPARE(windowsIds.size(), linuxIds.size());
    int own = 0;
    for (int i = 0; i < linuxIds.size(); ++i) {
        // Most problems use one label on both systems, which leaves nothing to compare.
        if (linuxIds.at(i) == windowsIds.at(i))
            continue;
        ++own;
        QTest::newRow(qPrintable(windowsIds.at(i))) << linuxIds.at(i) << windowsIds.at(i);
    }
    // The three are no access, no work folder and no space for the check. The fixed number also
    // keeps the table from shrinking unnoticed; a further Windows text means raising it.
    QCOMPARE(own, 3);
}

void TestStatusLine::windowsTextsFitTheirLinuxPlace()
{
    QFETCH(QString, linuxId);
    QFETCH(QString, windowsId);
    const QString linuxText = labelText(embeddedSettings(), linuxId);
    const QString windowsText = labelText(embeddedSettings(), windowsId);
    QVERIFY(!linuxText.isEmpty());
    QVERIFY(!windowsText.isEmpty());
    QVERIFY(windowsText != linuxText);

    // Both texts have to open with exactly this markup, line break included, so that they are
    // drawn in the same colour and size.
    const QString start = QStringLiteral("<span style=\"color:#000000; font-size:9pt\">\r\n");
    QVERIFY(linuxText.startsWith(start));
    QVERIFY(windowsText.startsWith(start));
    QVERIFY(windowsText.endsWith(QStringLiteral("</span>")));
    const QString lineBreak = QStringLiteral("<br>");
    // Equal numbers of breaks give lists of equal length after the split, which keeps the index
    // into windowsLines in range.
    QCOMPARE(windowsText.count(lineBreak), linuxText.count(lineBreak));
    const QStringList linuxLines = linuxText.split(lineBreak);
    const QStringList windowsLines = windowsText.split(lineBreak);
    // Lengths are counted in characters of the raw text, so markup within a line counts as well.
    // Each line is held against its counterpart; a shorter line elsewhere does not make up for a
    // longer one.
    for (int i = 0; i < linuxLines.size(); ++i)
        QVERIFY2(windowsLines.at(i).size() <= linuxLines.at(i).size(),
                 qPrintable(windowsLines.at(i)));

    // Advice for the wrong system would mislead the user: the Windows text must not mention the
    // Linux means, and the Linux text must not mention those of Windows.
    for (const char *word : {"TMPDIR", "udev"})
        QVERIFY2(!windowsText.contains(QLatin1String(word)), word);
    QVERIFY(!linuxText.contains(QStringLiteral("%TEMP%")));
    QVERIFY(!linuxText.contains(QStringLiteral("WinUSB")));
}

UPGRADER_TEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
