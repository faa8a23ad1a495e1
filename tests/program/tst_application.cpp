/*
 * Checks the program from two sides. Some tests start the built program as a child process with
 * its own environment, collect its standard error, and judge it by that log, its exit status and
 * the files on disk. The others call its set-up functions inside the test process and so change
 * process-wide state: an environment variable, the icon theme and the window icon. The child that
 * gets a display is followed until it logs "Starting sm_A", is inspected while it still runs, and
 * is then ended with SIGTERM. Slots ending in _data supply the rows for the slot of the same name.
 */
#include "common/testmain.h"

#include "app/program.h"
#include "app/programmain.h"

#include <QIcon>
#include <QObject>
#include <QProcess>

#include <csignal>

// The program as a user starts it: what start-up logs, the work directory while it runs, and
// what is left after it ends.
class TestApplication : public QObject
{
    Q_OBJECT

    static QString workDirectoryIn(const QString &log)
    {
        // The optional backslashes accept the path both in plain quotes and in escaped ones. The
        // group takes everything up to the last "/dfu-util": "/tmp/upgrade_x/dfu-util" gives
        // /tmp/upgrade_x.
        const QRegularExpression made(
            QStringLiteral("Changing file permissions to make it executable: "
                           "\\\\?\"(/[^\"\\\\]*)/dfu-util\\\\?\""));
        // A log without that line gives an empty string, not an error, so a caller has to check
        // for it.
        return made.match(log).captured(1);
    }

private slots:
    // Only an unset variable is chosen for: the user's value, even an empty one, stands.
    void openGlIntegration_data()
    {
        // Whether the variable is set needs columns of its own, because an unset and an empty
        // variable compare equal as QByteArray.
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("expectedSet");
#ifdef Q_OS_LINUX
        QTest::newRow("unset") << false << QByteArray() << QByteArray("none") << true;
#else
        // Not an X11 platform: nothing is chosen.
        QTest::newRow("unset") << false << QByteArray() << QByteArray() << false;
#endif
        QTest::newRow("the user's choice")
            << true << QByteArray("xcb_glx") << QByteArray("xcb_glx") << true;
#ifndef Q_OS_WIN
        // (Windows keeps no empty environment variable: setting one empty removes it.)
        QTest::newRow("set empty") << true << QByteArray("") << QByteArray("") << true;
#endif
    }
    void openGlIntegration()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        QFETCH(bool, expectedSet);
        // The variable belongs to the whole test process, so its earlier state is kept, with
        // "unset" told apart from "empty".
        const bool wasSet = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
        const QByteArray before = qgetenv("QT_XCB_GL_INTEGRATION");
        if (set)
            qputenv("QT_XCB_GL_INTEGRATION", value);
        else
            qunsetenv("QT_XCB_GL_INTEGRATION");
        chooseOpenGlIntegration();
        const bool nowSet = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
        const QByteArray now = qgetenv("QT_XCB_GL_INTEGRATION");
        // Restored before the comparisons: a failing QCOMPARE returns from the function at once
        // and would leave the changed value to later tests.
        if (wasSet)
            qputenv("QT_XCB_GL_INTEGRATION", before);
        else
            qunsetenv("QT_XCB_GL_INTEGRATION");
        QCOMPARE(nowSet, expectedSet);
        QCOMPARE(now, expected);
    }
    void startUpAndExit_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        // Each entry is only the beginning of a log line. The permissions entry stops before the
        // path, which differs from run to run.
        QTest::newRow("-s") << QStringList{"-s"}
                            << QStringList{
                                   "Initial value of 'simulator::use'=false, isSet('-s')=true, "
                                   "isSet('-S')=false",
                                   "Will use simulator (i.e. option 'use_simulator).",
                                   "Compiled for platform (OS): Linux with 'DEBUG'",
                                   "Program version: " UPGRADER_VERSION,
                                   "Extracted  \"firmware.dfu\"",
                                   "Extracted  \"firmware.bin\"",
                                   "Extracted  \"dfu-util\"",
                                   "Changing file permissions to make it executable:",
                                   "Result of execution test: status was ok and output: \"as "
                                   "expected\"",
                                   "Starting sm_A"};
        // With -l the same messages carry their type in front and the source context behind; the
        // first entry is expected without a type here too.
        QTest::newRow("-s -l")
            << QStringList{"-s", "-l"}
            << QStringList{"Initial value of 'simulator::use'=false, isSet('-s')=true, "
                           "isSet('-S')=false",
                           "Info: Will use simulator (i.e. option 'use_simulator). ((null):0, "
                           "(null))",
                           "Info: Compiled for platform (OS): Linux with 'DEBUG'",
                           "Info: Program version: " UPGRADER_VERSION " ((null):0, (null))",
                           "Debug: Extracted  \"firmware.dfu\" ((null):0, (null))",
                           "Debug: Extracted  \"firmware.bin\" ((null):0, (null))",
                           "Debug: Extracted  \"dfu-util\" ((null):0, (null))",
                           "Debug: Changing file permissions to make it executable:",
                           "Info: Result of execution test: status was ok and output: \"as "
                           "expected\" ((null):0, (null))",
                           "Info: Starting sm_A ((null):0, (null))"};
    }
    void startUpAndExit()
    {
#ifdef Q_OS_WIN
        QSKIP("the simulator's bash script prepares the device and SIGTERM ends the program: Wine "
              "has no Windows bash on PATH, and Windows has no SIGTERM");
#else
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        // Declared before the processes, so it is destroyed after them: the state directory
        // outlasts a child that is still running when a check fails.
        QTemporaryDir simulatorState;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_SIMULATOR_STATE", simulatorState.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess app;
        app.setProcessEnvironment(environment);
        // The script and the program get the same environment and therefore the same state
        // directory. The script has to finish first, so that the program starts with the device
        // already prepared.
        QProcess configure;
        configure.setProcessEnvironment(environment);
        configure.start(QStringLiteral(SIMULATOR_DIR "/dfu-util_simulator.sh"),
                        {"--dfu-util-command", "setup_prepared_config", "no_device"});
        QVERIFY(configure.waitForFinished(20000));
        QCOMPARE(configure.exitCode(), 0);

        app.start(QStringLiteral(APP_PATH), arguments);
        QVERIFY(app.waitForStarted());
        QString log;
        // The condition is evaluated again and again, and each read empties the pipe's buffer.
        // Appending to the log keeps the earlier output and still finds a text that arrives split
        // over two reads.
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += QString::fromLocal8Bit(app.readAllStandardError())).contains("Starting sm_A"),
            30000);

        // Looked up and inspected while the program runs, since the directory is expected to be
        // gone after the exit.
        const QString directory = workDirectoryIn(log);
        QVERIFY2(!directory.isEmpty(), qPrintable(log));
        QVERIFY(QFileInfo(directory).fileName().startsWith("upgrade_"));
        // Sorting by name makes the comparison exact, and including hidden files makes an
        // unexpected dot file fail it as well.
        QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"dfu-util", "firmware.bin", "firmware.dfu"}));

        // The start-up lines in order (other lines may come between them).
        int at = 0;
        // The position only moves forward. If "firmware.bin" were logged before "firmware.dfu"
        // only, the search for it would start at the later line, run to the end and fail.
        const QStringList lines = log.split('\n');
        for (const QString &line : expected) {
            while (at < lines.size() && !lines[at].startsWith(line))
                ++at;
            QVERIFY2(at < lines.size(),
                     qPrintable("missing or out of order: " + line + "\n" + log));
        }

        ::kill(pid_t(app.processId()), SIGTERM);
        // SIGTERM's default action would be reported as CrashExit, so a normal exit with code 0
        // shows that the program handled the signal itself.
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // Only the output since the last read is added here; the shutdown message can be in it
        // because the process has already ended.
        log += QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(log.contains("Waiting 2 s before deleting objects"), qPrintable(log));
        QVERIFY2(!QFileInfo::exists(directory), qPrintable(directory));
#endif
    }

    void twoInstancesGetTwoWorkDirectories()
    {
#ifdef Q_OS_WIN
        QSKIP("both programs run in simulator mode, which needs a bash that Wine does not have, "
              "and end through SIGTERM, which Windows does not have");
#else
        QTemporaryDir simulatorState;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_SIMULATOR_STATE", simulatorState.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Both programs stay alive until both logs have been read, so the two directories have to
        // exist side by side; one cannot take over a name the other has given up.
        QProcess first, second;
        first.setProcessEnvironment(environment);
        second.setProcessEnvironment(environment);
        first.start(QStringLiteral(APP_PATH), {"-s"});
        second.start(QStringLiteral(APP_PATH), {"-s"});
        QString firstLog, secondLog;
        // While the first log lacks the line, the && leaves the second program's output unread;
        // QProcess buffers it until the first part holds.
        QTRY_VERIFY_WITH_TIMEOUT(
            (firstLog += QString::fromLocal8Bit(first.readAllStandardError()))
                    .contains("Starting sm_A") &&
                (secondLog += QString::fromLocal8Bit(second.readAllStandardError()))
                    .contains("Starting sm_A"),
            30000);
        QVERIFY(!workDirectoryIn(firstLog).isEmpty());
        QVERIFY(workDirectoryIn(firstLog) != workDirectoryIn(secondLog));
        ::kill(pid_t(first.processId()), SIGTERM);
        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(30000));
        QVERIFY(second.waitForFinished(30000));
#endif
    }

    // The window is matched to its desktop entry, and has the icon theme's icon, or the built-in
    // one where the theme has none.
    void applicationIdentity_data()
    {
        QTest::addColumn<bool>("themeHasIcon");
        QTest::newRow("icon theme without the icon") << false;
        QTest::newRow("icon theme with the icon") << true;
    }
    void applicationIdentity()
    {
        // Builds a minimal icon theme on disk, makes it the current one and then lets the
        // program's own function choose the name and icon.
        QFETCH(bool, themeHasIcon);
        const QString id = QStringLiteral("com.velmora.FirmwareUpgrade");
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        const QString theme = themes.filePath(QStringLiteral("testtheme"));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/48x48/apps")));
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The index declares one fixed 48-pixel directory, the only place in this theme where an
        // icon can be found.
        index.write("[Icon Theme]\nName=testtheme\nDirectories=48x48/apps\n\n"
                    "[48x48/apps]\nSize=48\nType=Fixed\n");
        // Closing flushes QFile's buffer, so the theme loader reads the complete index.
        index.close();
        if (themeHasIcon)
            QVERIFY(QFile::copy(
                QStringLiteral(TOOLS_SOURCE_DIR "/../packaging/icons/hicolor/"
                                                "48x48/apps/com.velmora.FirmwareUpgrade.png"),
                theme + QStringLiteral("/48x48/apps/") + id + QStringLiteral(".png")));
        // Replaces the search paths instead of adding to them, so that an icon installed on the
        // machine cannot decide the result. This has to come before the identity is set, which
        // picks the icon.
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("testtheme"));

        setApplicationIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), id);
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        // An icon from a theme carries its theme name. The built-in one has no name and is
        // recognised by its two sizes, 32 and 64 pixels.
        if (themeHasIcon) {
            QCOMPARE(icon.name(), id);
        } else {
            QVERIFY(icon.name().isEmpty());
            QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(64, 64)}));
        }
        QVERIFY(!icon.pixmap(64, 64).isNull());
        // The window icon is application-wide; clearing it keeps one row's icon from satisfying
        // the next row.
        QApplication::setWindowIcon(QIcon());
    }

    // Without a display the program ends at once with one line that says so, and leaves no work
    // directory behind.
    void noDisplay_data()
    {
        QTest::addColumn<QString>("display");
        // An empty string stands for "leave DISPLAY out of the environment", not for setting it
        // empty.
        QTest::newRow("DISPLAY not set") << QString();
        // A display number that no X server serves.
        QTest::newRow("DISPLAY without a server") << QStringLiteral(":87");
    }
    void noDisplay()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no DISPLAY to be missing: its program always has the desktop to show "
              "its window on");
#else
        QFETCH(QString, display);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A platform named here, such as offscreen, would let the program start without a display,
        // and a Wayland session could serve as one. Both are removed so that DISPLAY alone
        // decides.
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DISPLAY");
        if (!display.isEmpty())
            environment.insert("DISPLAY", display);
        // Gives the program an empty temporary folder of its own, so anything found there
        // afterwards was left by this run.
        environment.insert("TMPDIR", temp.path());
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(APP_PATH), {"-s"});
        // No signal is sent: the program has to end by itself.
        QVERIFY(app.waitForFinished(30000));
        // Both streams are joined so that the count of one line covers everything the program
        // printed.
        const QString output = QString::fromLocal8Bit(app.readAllStandardError()) +
                               QString::fromLocal8Bit(app.readAllStandardOutput());
        // An abort, which is how Qt's own fatal message for a missing platform ends, would be a
        // CrashExit; a normal exit with a non-zero code is required instead.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() != 0, qPrintable(output));
        // Without trimming, the final newline would add an empty second entry and the count would
        // be 2.
        const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Cannot start: ") && lines.first().contains("display"),
                 qPrintable(output));
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
#endif
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
UPGRADER_TEST_MAIN(TestApplication)
#include "tst_application.moc"
