/*
 * Tests the command line options at two levels. The first tests call the parser and the log
 * functions in this process, with LogCapture collecting the lines, and compare flags and texts
 * exactly. The last test starts the built program with an option it does not know and checks its
 * exit and standard error. The data functions supply the rows; Qt Test runs the matching function
 * once for each row.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "app/options.h"
#include "base/platform.h"

#include <QObject>
#include <QProcess>

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void combinations_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("simulator");
        QTest::addColumn<bool>("logWindow");
        QTest::addColumn<QString>("report");
        // Each report tells which simulator options were given, not the outcome: '-s' and '-S' are
        // listed separately. The log window option has no part in it, so the -l row expects the
        // same text as no option.
        const QString none = "Initial value of 'simulator::use'=false, isSet('-s')=false, "
                             "isSet('-S')=false";
        const QString s = "Initial value of 'simulator::use'=false, isSet('-s')=true, "
                          "isSet('-S')=false";
        const QString both = "Initial value of 'simulator::use'=false, isSet('-s')=true, "
                             "isSet('-S')=true";
        const QString onlyS = "Initial value of 'simulator::use'=false, isSet('-s')=false, "
                              "isSet('-S')=true";
        QTest::newRow("none") << QStringList{} << false << false << none;
        QTest::newRow("-s") << QStringList{"-s"} << true << false << s;
        QTest::newRow("--use-simulator") << QStringList{"--use-simulator"} << true << false << s;
        // -S wins over -s in either order: with both set the simulator stays off, so the order of
        // the arguments must not matter.
        QTest::newRow("-s -S") << QStringList{"-s", "-S"} << false << false << both;
        QTest::newRow("-S -s") << QStringList{"-S", "-s"} << false << false << both;
        QTest::newRow("long both")
            << QStringList{"--no-use-simulator", "--use-simulator"} << false << false << both;
        QTest::newRow("-S") << QStringList{"-S"} << false << false << onlyS;
        QTest::newRow("-l") << QStringList{"-l"} << false << true << none;
        QTest::newRow("--use-log-window")
            << QStringList{"--use-log-window"} << false << true << none;
        // Short options may be joined: -sl must parse as -s and -l.
        QTest::newRow("-sl") << QStringList{"-sl"} << true << true << s;
        QTest::newRow("-s -l") << QStringList{"-s", "-l"} << true << true << s;
    }
    void combinations()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, simulator);
        QFETCH(bool, logWindow);
        QFETCH(QString, report);
        LogCapture log;
        QString error;
        Options options;
        // The program name comes first, as in argv; the options start at the second entry.
        QVERIFY(parseOptionList(QStringList{"velmora-upgrade"} + arguments, &options, &error));
        QCOMPARE(options.useSimulator, simulator);
        QCOMPARE(options.useLogWindow, logWindow);
        // The whole list is compared, so a further log line fails the row too.
        QCOMPARE(log.lines(), QStringList{"debug: " + report});
    }

    void modeAndBuildLines_data()
    {
        QTest::addColumn<bool>("simulator");
        QTest::addColumn<QString>("mode");
        QTest::newRow("real") << false << "Will use real device (i.e. no option 'use_simulator'.)";
        QTest::newRow("simulator") << true << "Will use simulator (i.e. option 'use_simulator).";
    }
    void modeAndBuildLines()
    {
        QFETCH(bool, simulator);
        QFETCH(QString, mode);
        LogCapture log;
        logModeLine(simulator);
        logBuildLine();
        const QString build =
            QStringLiteral("Compiled for platform (OS): %1 with 'DEBUG' %2")
                .arg(platformText(compiledPlatform()), debugBuild() ? "defined" : "not defined");
        // The inner parentheses keep the macro from splitting the list at its comma.
        QCOMPARE(log.lines(), (QStringList{"info: " + mode, "info: " + build}));
    }

    void platformTexts()
    {
        QCOMPARE(platformText(Platform::Linux), QStringLiteral("Linux"));
        QCOMPARE(platformText(Platform::MacOS), QStringLiteral("macOS"));
        QCOMPARE(platformText(Platform::Windows), QStringLiteral("windows"));
        QCOMPARE(platformText(Platform::Unknown), QStringLiteral("unknown"));
        // 7 is a value outside the four named above; it must give an empty text, not "unknown".
        QCOMPARE(platformText(static_cast<Platform>(7)), QString());
#ifdef Q_OS_LINUX
        QCOMPARE(compiledPlatform(), Platform::Linux);
#endif
    }

    // The program itself: a bad option ends it with the parser's message before any window.
    void unknownOptionsEndTheProgram_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("message");
        QTest::newRow("--help") << "--help"
                                << "Unknown option 'help'.";
        QTest::newRow("-h") << "-h"
                            << "Unknown option 'h'.";
        QTest::newRow("-x") << "-x"
                            << "Unknown option 'x'.";
        QTest::newRow("--version") << "--version"
                                   << "Unknown option 'version'.";
    }
    void unknownOptionsEndTheProgram()
    {
        QFETCH(QString, argument);
        QFETCH(QString, message);
        QProcess app;
#ifdef Q_OS_WIN
        // The Windows program carries Windows' own platform only, not the tests' offscreen one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        app.setProcessEnvironment(environment);
#endif
        app.start(QStringLiteral(APP_PATH), {argument});
        // Also fails when the program does not start or is still running after 20 s.
        QVERIFY(app.waitForFinished(20000));
        // A crash must not pass as the refusal: the exit code has a meaning only after a normal
        // exit.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY(app.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(app.readAllStandardError());
        // Contained, not equal: other text on standard error is allowed, and all of it is printed
        // when the check fails.
        QVERIFY2(err.contains(message), qPrintable(err));
        // Nothing of set-up ran: no mode line, no extraction.
        QVERIFY(!err.contains(QStringLiteral("Will use")));
        QVERIFY(!err.contains(QStringLiteral("Extracted")));
    }
};

UPGRADER_TEST_MAIN(TestOptions)
#include "tst_options.moc"
