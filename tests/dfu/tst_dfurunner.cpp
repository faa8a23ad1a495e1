#include "common/logcapture.h"
#include "common/testmain.h"

#include "dfu/dfurunner.h"
#include "dfu/selftest.h"

#include <QObject>

namespace {

const QString fakeTool = QStringLiteral(FAKES_BUILD_DIR "/runner_fake_tool");

} // namespace

class TestDfuRunner : public QObject
{
    Q_OBJECT

    QMap<DfuCommand, DfuInvocation> savedTable;
    QString savedDirectory;
    int savedLimit = 0;

private slots:
    void init()
    {
        savedTable = commandTable;
        savedDirectory = toolDirectory;
        savedLimit = dfuToolTimeLimitMs;
        toolDirectory.clear();
        for (auto it = commandTable.begin(); it != commandTable.end(); ++it)
            it->program = fakeTool;
    }
    void cleanup()
    {
        commandTable = savedTable;
        toolDirectory = savedDirectory;
        dfuToolTimeLimitMs = savedLimit;
    }

    void exitCodesAndOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("success") << QStringList{"--out", "hello\\n"} << 0 << "hello\n";
        QTest::newRow("failure code")
            << QStringList{"--out", "partial", "--exit", "74"} << 74 << "partial";
        QTest::newRow("stderr not read")
            << QStringList{"--err", "dfu-util: oops", "--out", "x"} << 0 << "x";
        QTest::newRow("output ends at NUL")
            << QStringList{"--out", "before\\0after"} << 0 << "before";
        QTest::newRow("crash") << QStringList{"--out", "so far", "--crash"} << dfuCrashedExitCode
                               << "so far";
        QTest::newRow("utf-8") << QStringList{"--out", "Gr\xc3\xbc\xc3\x9f"
                                                       "e"}
                               << 0
                               << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                    "e");
    }
    void exitCodesAndOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        LogCapture log;
        const DfuResult result = runDfuTool(upload_OTP, arguments);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.output, output);
        const QStringList exitLines = log.texts("info").filter(QStringLiteral("Exit with"));
        if (exitCode == 0) {
            QVERIFY(exitLines.isEmpty());
        } else {
            QCOMPARE(exitLines.size(), 1);
            QVERIFY(exitLines.first().startsWith(
                QStringLiteral("Exit with %1 from \"%2\" (").arg(exitCode).arg(fakeTool)));
            QVERIFY(exitLines.first().contains(QStringLiteral("returned: \"%1\"").arg(output)));
        }
    }

    void announcesEveryKindButList()
    {
        LogCapture log;
        runDfuTool(upload_OTP, {QStringLiteral("/tmp/x.bin")});
        runDfuTool(list, {});
        const QStringList starts = log.texts("info").filter(QStringLiteral("Start "));
        QCOMPARE(starts,
                 QStringList{QStringLiteral("Start  \"%1\" (\"-d\", \"0483\", \"-a\", \"2\", "
                                            "\"-s\", \"0x1FFF7800:512\", \"-U\", \"/tmp/x.bin\")")
                                 .arg(fakeTool)});
        QVERIFY(log.texts("debug").filter(QStringLiteral("Start")).isEmpty());
    }

    void toolDirectoryIsPrefixed()
    {
        toolDirectory = QStringLiteral(FAKES_BUILD_DIR);
        commandTable[version].program = QStringLiteral("runner_fake_tool");
        const DfuResult result = runDfuTool(version, {"--out", "v", "--exit", "0"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output, QStringLiteral("v"));
    }

    void toolThatCannotStartIsAFailure()
    {
        commandTable[list].program = QStringLiteral(FAKES_BUILD_DIR "/no-such-tool");
        LogCapture log;
        const DfuResult result = runDfuTool(list, {});
        QCOMPARE(result.exitCode, dfuNotStartedExitCode);
        QVERIFY(result.output.isEmpty());
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines.first().startsWith(
                QStringLiteral("info: Failed to start \"%1\"").arg(commandTable[list].program)),
            qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(QStringLiteral("waitForFinished")));
    }

    void slowToolIsWaitedForAgain()
    {
        dfuToolTimeLimitMs = 300;
        LogCapture log;
        const DfuResult result =
            runDfuTool(download_FW, {"--out", "early\\n", "--sleep-ms", "1500", "--out", "late"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output, QStringLiteral("early\nlate"));
        const QStringList info = log.texts("info");
        const int late = info.indexOf(QRegularExpression(
            QStringLiteral("^waitForFinished\\(\\): Process did not finish in time, exit status: "
                           ".*NormalExit and output: \"early\\\\n\"$")));
        QVERIFY2(late >= 0, qPrintable(info.join('\n')));
        QCOMPARE(info.value(late + 1), QStringLiteral("will wait again, forever"));
    }

    void commandOutsideTheTableUsesTheDefault()
    {
        // A kind outside the table as it arrives as an integer, a valid value of the type.
        const int outsideTheTable = 9;
        const auto unknown = DfuCommand(outsideTheTable);
        commandTable.remove(unknown);
        toolDirectory = QStringLiteral(FAKES_BUILD_DIR);
        const DfuResult result = runDfuTool(unknown, {"--out", "x"});
        // The default entry names "dfu-util", which is not in the fakes folder.
        QCOMPARE(result.exitCode, dfuNotStartedExitCode);
        QVERIFY(commandTable.contains(unknown));
        QCOMPARE(commandTable[unknown].program, QStringLiteral("dfu-util"));
        QVERIFY(commandTable[unknown].arguments.isEmpty());
    }

    void selfTest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("logLine");
        QString banner = expectedVersionBanner;
        banner.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        QTest::newRow("banner") << QStringList{"--out", banner} << true
                                << "Result of execution test: status was ok and output: \"as "
                                   "expected\"";
        QTest::newRow("banner, failing") << QStringList{"--out", banner, "--exit", "1"} << false
                                         << "Result of execution test: status was bad and output: "
                                            "\"as expected\"";
        QTest::newRow("other version")
            << QStringList{"--out", "dfu-util 0.11\\n"} << false
            << "Result of execution test: status was ok and output: \"dfu-util 0.11\\n\"";
        QString crlf = expectedVersionBanner;
        crlf.replace(QLatin1String("\n"), QLatin1String("\r\\n"));
        QTest::newRow("CR LF off Windows")
            << QStringList{"--out", crlf} << false
            << "Result of execution test: status was ok and output: \"dfu-util 0.9\\r\\n";
    }
    void selfTest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, passed);
        QFETCH(QString, logLine);
        commandTable[version].arguments = arguments;
        LogCapture log;
        QCOMPARE(testDfuTool(), passed);
        const QStringList result = log.texts("info").filter(QStringLiteral("Result of"));
        QCOMPARE(result.size(), 1);
        QVERIFY2(result.first().startsWith(logLine), qPrintable(result.first()));
    }

    void selfTestOfMissingToolSaysBad()
    {
        commandTable[version].program = QStringLiteral("/nonexistent/dfu-util");
        LogCapture log;
        QVERIFY(!testDfuTool());
        QCOMPARE(log.texts("info").filter(QStringLiteral("Result of")),
                 QStringList{"Result of execution test: status was bad and output: \"\""});
    }
};

UPGRADER_TEST_MAIN(TestDfuRunner)
#include "tst_dfurunner.moc"
