#include "common/childprocess.h"
#include "common/faketooltable.h"
#include "common/logcapture.h"
#include "common/testmain.h"

#include "dfu/dfurunner.h"
#include "dfu/selftest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <optional>
#include <thread>

#ifdef Q_OS_WIN
#include "dfu/windowsjob.h"

#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
const QString fakeTool = QStringLiteral(FAKES_BUILD_DIR "/runner_fake_tool.exe");
#else
const QString fakeTool = QStringLiteral(FAKES_BUILD_DIR "/runner_fake_tool");
#endif

#ifdef Q_OS_WIN
// Whether the process has ended within the time (or is gone already).
bool processEnds(qint64 processId, int withinMs)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(processId));
    if (!process)
        return true;
    const bool ended = ::WaitForSingleObject(process, DWORD(withinMs)) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}
#endif

} // namespace

class TestDfuRunner : public QObject
{
    Q_OBJECT

    // Every kind runs the fake tool, with the default limits; afresh for every test function.
    std::optional<DfuRunner> tool;

    // Changes one entry of the table.
    void setProgram(DfuCommand command, const QString &program)
    {
        tool->setInvocation(command, {program, tool->invocation(command).arguments});
    }
    void setArguments(DfuCommand command, const QStringList &arguments)
    {
        tool->setInvocation(command, {tool->invocation(command).program, arguments});
    }

private slots:
    void init() { tool.emplace(tableRunning(fakeTool)); }
    void cleanup()
    {
        tool.reset();
        qunsetenv("UPGRADER_DFU_TIME_LIMITS_MS");
    }

    void exitCodesAndOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errorOutput");
        QTest::newRow("success") << QStringList{"--out", "hello\\n"} << 0 << "hello\n"
                                 << "";
        QTest::newRow("failure code")
            << QStringList{"--out", "partial", "--err", "no device", "--exit", "74"} << 74
            << "partial"
            << "no device";
        QTest::newRow("failure without standard error")
            << QStringList{"--out", "partial", "--exit", "74"} << 74 << "partial"
            << "";
        QTest::newRow("stderr not read")
            << QStringList{"--err", "dfu-util: oops", "--out", "x"} << 0 << "x"
            << "dfu-util: oops";
        QTest::newRow("output ends at NUL")
            << QStringList{"--out", "before\\0after"} << 0 << "before"
            << "";
        QTest::newRow("crash") << QStringList{"--out", "so far", "--crash"} << dfuCrashedExitCode
                               << "so far"
                               << "";
        QTest::newRow("utf-8") << QStringList{"--out", "Gr\xc3\xbc\xc3\x9f"
                                                       "e"}
                               << 0
                               << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                    "e")
                               << "";
    }
    void exitCodesAndOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errorOutput);
        LogCapture log;
        const DfuResult result = tool->run(upload_OTP, arguments);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.output, output);
        QCOMPARE(result.errorOutput, errorOutput);
        const QStringList lines = log.texts("info");
        const QStringList exitLines = lines.filter(QStringLiteral("Exit with"));
        if (exitCode == 0) {
            QVERIFY(exitLines.isEmpty());
            QVERIFY(lines.filter(QStringLiteral("standard error")).isEmpty());
            return;
        }
        // The exit line ends with the output; standard error, if any, follows on a line of its
        // own.
        QCOMPARE(exitLines.size(), 1);
        QVERIFY(exitLines.first().startsWith(
            QStringLiteral("Exit with %1 from \"%2\" (").arg(exitCode).arg(fakeTool)));
        QVERIFY2(exitLines.first().endsWith(QStringLiteral(") returned: \"%1\"").arg(output)),
                 qPrintable(exitLines.first()));
        const int exitIndex = lines.indexOf(exitLines.first());
        QStringList following = lines.mid(exitIndex + 1);
        if (errorOutput.isEmpty())
            QCOMPARE(following, QStringList());
        else
            QCOMPARE(
                following,
                QStringList{
                    QStringLiteral("Standard error of the failed run: \"%1\"").arg(errorOutput)});
    }

    // A pipe holds 64 KiB: a tool that writes more into one stream than that waits until it is
    // read, also while the runner waits for the tool's end.
    void outputIsReadWhileTheToolRuns_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errorOutput");
        QTest::newRow("standard output") << QStringList{"--out-bytes", "200000"}
                                         << QString(200000, QLatin1Char('o')) << QString();
        QTest::newRow("standard error, then output")
            << QStringList{"--err-bytes", "200000", "--out", "done"} << "done"
            << QString(200000, QLatin1Char('e'));
    }
    void outputIsReadWhileTheToolRuns()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(QString, errorOutput);
        // A tool stuck on a full pipe is ended at this limit instead of the run limit.
        tool->setTimeLimits(20000, tool->runLimitMs());
        const DfuResult result = tool->run(upload_OTP, arguments, LateTool::End);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output.size(), output.size());
        QCOMPARE(result.output, output);
        QCOMPARE(result.errorOutput.size(), errorOutput.size());
        QCOMPARE(result.errorOutput, errorOutput);
    }

    // A run ends when its tool ends, even while something the tool started still holds its
    // output open.
    void runEndsWithTheTool()
    {
        QElapsedTimer took;
        took.start();
        const DfuResult result = tool->run(list, {"--spawn-sleep", "30000", "--out", "done"});
        const qint64 elapsed = took.elapsed();
        const QStringList lines = result.output.split(QLatin1Char('\n'));
        const qint64 child = lines.value(0).section(QLatin1Char(' '), 1).toLongLong();
#ifdef Q_OS_WIN
        if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(child))) {
            ::TerminateProcess(process, 1);
            ::CloseHandle(process);
        }
#else
        if (child > 0)
            ::kill(pid_t(child), SIGKILL);
#endif
        QVERIFY2(child > 0, qPrintable(result.output));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(lines.value(1), QStringLiteral("done"));
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
    }

    void announcesEveryKindButList()
    {
        LogCapture log;
        tool->run(upload_OTP, {QStringLiteral("/tmp/x.bin")});
        tool->run(list, {});
        const QStringList starts = log.texts("info").filter(QStringLiteral("Start "));
        QCOMPARE(starts,
                 QStringList{QStringLiteral("Start  \"%1\" (\"-d\", \"0483\", \"-a\", \"2\", "
                                            "\"-s\", \"0x1FFF7800:512\", \"-U\", \"/tmp/x.bin\")")
                                 .arg(fakeTool)});
        QVERIFY(log.texts("debug").filter(QStringLiteral("Start")).isEmpty());
    }

    void toolDirectoryIsPrefixed()
    {
        tool->setToolFolder(QStringLiteral(FAKES_BUILD_DIR));
        setProgram(version, QStringLiteral("runner_fake_tool"));
        const DfuResult result = tool->run(version, {"--out", "v", "--exit", "0"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output, QStringLiteral("v"));
    }

    void toolThatCannotStartIsAFailure()
    {
        setProgram(list, QStringLiteral(FAKES_BUILD_DIR "/no-such-tool"));
        LogCapture log;
        const DfuResult result = tool->run(list, {});
        QCOMPARE(result.exitCode, dfuNotStartedExitCode);
        QVERIFY(result.output.isEmpty());
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines.first().startsWith(
                QStringLiteral("info: Failed to start \"%1\"").arg(tool->invocation(list).program)),
            qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(QStringLiteral("waitForFinished")));
    }

    // (The first limit leaves a slow process start, as under Wine, time to write its early line.)
    void slowToolIsWaitedForAgain()
    {
        tool->setTimeLimits(1000, tool->runLimitMs());
        LogCapture log;
        const DfuResult result =
            tool->run(download_FW, {"--out", "early\\n", "--sleep-ms", "2500", "--out", "late"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output, QStringLiteral("early\nlate"));
        const QStringList info = log.texts("info");
        const int late = info.indexOf(QRegularExpression(
            QStringLiteral("^waitForFinished\\(\\): Process did not finish in time, exit status: "
                           ".*NormalExit and output: \"early\\\\n\"$")));
        QVERIFY2(late >= 0, qPrintable(info.join('\n')));
        // The wait is bounded by the run limit (240 s from the start): the line says so.
        QVERIFY2(QRegularExpression(QStringLiteral("^will wait again, at most 2[34][0-9] s more$"))
                     .match(info.value(late + 1))
                     .hasMatch(),
                 qPrintable(info.value(late + 1)));
    }

    // A terminal's Ctrl+C goes to its foreground process group: the tool must not be in ours.
    void toolRunsInItsOwnProcessGroup()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no process groups; a tool run's job object is tested instead");
#else
        const DfuResult result = tool->run(version, {"--group"});
        QCOMPARE(result.exitCode, 0);
        const QStringList fields = result.output.split(QLatin1Char(' '));
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[1], fields[2]); // it leads a group of its own
        QVERIFY(fields[1].toLong() != long(::getpgrp()));
#endif
    }

    // A download must not die when the program ends before it and its output pipe closes.
    void toolIgnoresSigpipe()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no SIGPIPE");
#else
        const DfuResult result = tool->run(download_FW, {"--sigpipe"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output, QStringLiteral("SIGPIPE ignored"));
#endif
    }

    // A user named "Zoë Müller" has a temporary folder with a blank and letters beyond ASCII in
    // its path: the tool, its folder and every argument reach the tool as they are. (On Windows
    // the arguments become one command line, which QProcess quotes.)
    void argumentsReachTheToolAsTheyAre_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("arguments");
        const QString user = QStringLiteral("Zo\u00eb M\u00fcller");
        const QString path =
            QStringLiteral("C:/Users/%1/AppData/Local/Temp/upgrade_AbC123/firmware.bin").arg(user);
        QTest::newRow("plain folder")
            << QStringLiteral("tools") << QStringList{QStringLiteral("-D"), QStringLiteral("a b")};
        QTest::newRow("user's folder")
            << user + QStringLiteral("/Temp files") << QStringList{QStringLiteral("-D"), path};
        QTest::newRow("quotes and backslashes")
            << user
            << QStringList{QStringLiteral("say \"hi\""), QStringLiteral("C:\\Temp dir\\"),
                           QString(), QStringLiteral("0x08000000:leave")};
    }
    void argumentsReachTheToolAsTheyAre()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, arguments);
#ifndef Q_OS_WIN
        // Linux hands arguments and paths over in the locale's encoding.
        if (QTextCodec::codecForLocale()->mibEnum() != 106 && folder != QStringLiteral("tools"))
            QSKIP("the locale cannot encode the user's name (not UTF-8)");
#endif
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString toolFolder = temp.path() + QLatin1Char('/') + folder;
        QVERIFY(QDir().mkpath(toolFolder));
        const QString copied = toolFolder + QLatin1Char('/') + QFileInfo(fakeTool).fileName();
        QVERIFY(QFile::copy(fakeTool, copied));
        tool->setInvocation(version, {copied, {}});

        const DfuResult result = tool->run(version, QStringList{"--echo-args"} + arguments);
        QCOMPARE(result.exitCode, 0);
        // A Windows program's text output ends its lines with CR LF.
        QCOMPARE(QString(result.output).remove(QLatin1Char('\r')),
                 arguments.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    // Ending a run ends what its tool started too: on Windows the run's job object holds them all.
    void endingARunEndsWhatTheToolStarted()
    {
#ifndef Q_OS_WIN
        QSKIP(
            "Windows only: on Linux the tool's process group is ended (endingToolsSparesTheWrite)");
#else
        DfuResult result;
        DfuRunner &runner = *tool;
        std::thread run([&result, &runner] {
            result = runner.run(list, {"--spawn-sleep", "600000", "--sleep-ms", "600000"});
        });
        QTRY_COMPARE(runner.runsInProgress(), 1);
        // Give the tool the moment it needs to start its child.
        QTest::qWait(1000);
        QCOMPARE(runner.endRunningTools(), 1);
        run.join();
        QCOMPARE(result.exitCode, dfuCrashedExitCode);
        const QStringList fields = result.output.trimmed().split(QLatin1Char(' '));
        QCOMPARE(fields.value(0), QStringLiteral("child"));
        const qint64 child = fields.value(1).toLongLong();
        QVERIFY(child > 0);
        QVERIFY(processEnds(child, 10000));
#endif
    }

    // A write is not ended when the program ends, not even when it dies: its job lets its
    // processes run on when the program's handle goes. Any other run ends with the program.
    void onlyAWriteOutlivesTheProgram_data()
    {
        QTest::addColumn<bool>("writes");
        QTest::newRow("write") << true;
        QTest::newRow("listing") << false;
    }
    void onlyAWriteOutlivesTheProgram()
    {
#ifndef Q_OS_WIN
        QSKIP("Windows only: job objects");
#else
        QFETCH(bool, writes);
        QProcess process;
        {
            ToolJob job(writes ? ToolJob::OnProgramEnd::KeepRunning
                               : ToolJob::OnProgramEnd::EndRun);
            job.prepare(process);
            process.start(fakeTool, {"--sleep-ms", "3000", "--out", "done"});
            QVERIFY(process.waitForStarted(10000));
            QVERIFY(job.holdStarted());
            QVERIFY(!process.waitForFinished(300));
            // Leaving the scope closes the job's last handle, as the program's end does.
        }
        QVERIFY(process.waitForFinished(20000));
        if (writes) {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(process.readAllStandardOutput(), QByteArray("done"));
        } else {
            QVERIFY(process.readAllStandardOutput().isEmpty());
        }
#endif
    }

    // After the late lines the runner waits on up to the run limit (counted from the start) and
    // then ends the tool; the self-test's mode ends it right after the late lines.
    void lateTool_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("sleepMs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // What the runner says of its second wait: as long as the run limit leaves, or none.
        QTest::addColumn<QString>("waitLine");
        const QString upToLimit = QStringLiteral("^will wait again, at most [12] s more$");
        QTest::newRow("late, ends before the limit")
            << int(LateTool::WaitUpToLimit) << 1200 << 0 << 1200 << 2900 << upToLimit;
        QTest::newRow("hangs past the limit")
            << int(LateTool::WaitUpToLimit) << 600000 << dfuEndedAtLimitExitCode << 3000 << 6000
            << upToLimit;
        QTest::newRow("late, ended at once")
            << int(LateTool::End) << 600000 << dfuEndedAtLimitExitCode << 1000 << 2500
            << QStringLiteral("^will not wait again$");
    }
    void lateTool()
    {
        QFETCH(int, mode);
        QFETCH(int, sleepMs);
        QFETCH(int, exitCode);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QFETCH(QString, waitLine);
        // The first limit leaves a slow process start, as under Wine, time to write "early".
        tool->setTimeLimits(1000, 3000);
        LogCapture log;
        QElapsedTimer took;
        took.start();
        const DfuResult result = tool->run(
            upload_FW,
            {"--out", "early\\n", "--sleep-ms", QString::number(sleepMs), "--out", "late"},
            LateTool(mode));
        const qint64 ms = took.elapsed();
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms)));
        QVERIFY2(!log.texts("info").filter(QRegularExpression(waitLine)).isEmpty(),
                 qPrintable(log.texts("info").join('\n')));
        QVERIFY(log.texts("info").filter("forever").isEmpty());
        const QStringList ended = log.texts("warning").filter("The tool still runs after");
        if (exitCode == dfuEndedAtLimitExitCode) {
            QCOMPARE(result.output, QStringLiteral("early\n"));
            QCOMPARE(ended.size(), 1);
            QVERIFY(ended.first().contains(fakeTool));
        } else {
            QCOMPARE(result.output, QStringLiteral("early\nlate"));
            QVERIFY(ended.isEmpty());
        }
    }

    // A second termination signal, and a stop of the worker, end the tool that runs, but never
    // one that writes.
    void endingToolsSparesTheWrite_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("stopRuns"); // stopRuns instead of endRunningTools
        QTest::addColumn<bool>("ended");
        for (const bool stopRuns : {false, true}) {
            const char *how = stopRuns ? "stop runs" : "end running";
            QTest::addRow("%s: listing", how) << int(list) << stopRuns << true;
            QTest::addRow("%s: read-back", how) << int(upload_FW) << stopRuns << true;
            QTest::addRow("%s: download", how) << int(download_FW) << stopRuns << false;
        }
    }
    void endingToolsSparesTheWrite()
    {
        QFETCH(int, command);
        QFETCH(bool, stopRuns);
        QFETCH(bool, ended);
        DfuRunner &runner = *tool;
        const auto end = stopRuns ? &DfuRunner::stopRuns : &DfuRunner::endRunningTools;
        DfuResult result;
        const QString sleep = ended ? "600000" : "1500";
        std::thread run([&result, &runner, command, sleep] {
            result = runner.run(DfuCommand(command), {"--sleep-ms", sleep, "--out", "done"});
        });
        // The tool runs, and the runner knows it: a tool that has just been forked is not yet
        // among the runs to end.
        QTRY_COMPARE(runner.runsInProgress(), 1);
        QCOMPARE((runner.*end)(), ended ? 1 : 0);
        run.join();
        QCOMPARE(runner.runsInProgress(), 0);
        QCOMPARE(result.exitCode, ended ? dfuCrashedExitCode : 0);
        QCOMPARE(result.output, ended ? QString() : QStringLiteral("done"));
    }

    // Once the tool runs are stopped, no tool starts, not even the download: what the worker
    // does on its way to its end can start nothing that a forced end would cut.
    void noToolStartsAfterTheRunsAreStopped_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("listing") << int(list);
        QTest::newRow("download") << int(download_FW);
    }
    void noToolStartsAfterTheRunsAreStopped()
    {
        QFETCH(int, command);
        QTemporaryDir scratch;
        const QString marker = scratch.filePath("ran");
        tool->setInvocation(DfuCommand(command), {fakeTool, {QStringLiteral("--touch")}});
        QCOMPARE(tool->stopRuns(), 0);
        LogCapture log;
        const DfuResult result = tool->run(DfuCommand(command), {marker});
        QCOMPARE(result.exitCode, dfuNotStartedExitCode);
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(log.texts("info").filter("Not started, the tool runs have been stopped").size(),
                 1);
        tool->allowRuns();
        QCOMPARE(tool->run(DfuCommand(command), {marker}).exitCode, 0);
        QVERIFY(QFileInfo::exists(marker));
    }

    void noToolWithoutWorkDirectory()
    {
        QTemporaryDir scratch;
        const QString marker = scratch.filePath("ran");
        tool->setInvocation(list, {fakeTool, {QStringLiteral("--touch")}});
        tool->setToolsAllowed(false);
        LogCapture log;
        const DfuResult result = tool->run(list, {marker});
        QCOMPARE(result.exitCode, dfuNotStartedExitCode);
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(log.texts("info").filter("Not started, there is no work directory").size(), 1);
        tool->setToolsAllowed(true);
        QCOMPARE(tool->run(list, {marker}).exitCode, 0);
        QVERIFY(QFileInfo::exists(marker));
    }

    void timeLimitsFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("late");
        QTest::addColumn<int>("limit");
        QTest::newRow("unset") << QString() << 30000 << 240000;
        QTest::newRow("both") << "2000,9000" << 2000 << 9000;
        QTest::newRow("one number") << "2000" << 30000 << 240000;
        QTest::newRow("not numbers") << "a,b" << 30000 << 240000;
        QTest::newRow("zero") << "0,9000" << 30000 << 240000;
    }
    void timeLimitsFromTheEnvironment()
    {
        QFETCH(QString, value);
        QFETCH(int, late);
        QFETCH(int, limit);
        if (!value.isNull())
            qputenv("UPGRADER_DFU_TIME_LIMITS_MS", value.toUtf8());
        tool->readTimeLimitsFromEnvironment();
        QCOMPARE(tool->lateAfterMs(), late);
        QCOMPARE(tool->runLimitMs(), limit);
    }

    void commandOutsideTheTableUsesTheDefault()
    {
        // A kind outside the table as it arrives as an integer, a valid value of the type.
        const int outsideTheTable = 9;
        const auto unknown = DfuCommand(outsideTheTable);
        QVERIFY(!tool->commandTable().contains(unknown));
        tool->setToolFolder(QStringLiteral(FAKES_BUILD_DIR));
        LogCapture log;
        const DfuResult result = tool->run(unknown, {"--out", "x"});
        // The default entry names "dfu-util", which is not in the fakes folder, with no
        // arguments of its own.
        QCOMPARE(result.exitCode, dfuNotStartedExitCode);
        QCOMPARE(tool->invocation(unknown).program, QStringLiteral("dfu-util"));
        QVERIFY(tool->invocation(unknown).arguments.isEmpty());
        QCOMPARE(tool->programPath(unknown), QStringLiteral(FAKES_BUILD_DIR "/dfu-util"));
        const QStringList started = log.texts("info").filter(QStringLiteral("Start "));
        QCOMPARE(started, QStringList{QStringLiteral("Start  \"%1\" (\"--out\", \"x\")")
                                          .arg(QStringLiteral(FAKES_BUILD_DIR "/dfu-util"))});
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
#ifdef Q_OS_WIN
        // The banner of the Windows tool ends its lines in CR LF.
        QTest::newRow("CR LF on Windows")
            << QStringList{"--out", crlf} << true
            << "Result of execution test: status was ok and output: \"as expected\"";
#else
        QTest::newRow("CR LF off Windows")
            << QStringList{"--out", crlf} << false
            << "Result of execution test: status was ok and output: \"dfu-util 0.9\\r\\n";
#endif
    }
    void selfTest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, passed);
        QFETCH(QString, logLine);
        setArguments(version, arguments);
        LogCapture log;
        QCOMPARE(testDfuTool(*tool), passed);
        const QStringList result = log.texts("info").filter(QStringLiteral("Result of"));
        QCOMPARE(result.size(), 1);
        QVERIFY2(result.first().startsWith(logLine), qPrintable(result.first()));
    }

    // A tool that hangs holds the window back no longer than the late time, and counts as bad.
    void selfTestOfHungToolSaysBadWithoutWaiting()
    {
        tool->setTimeLimits(300, tool->runLimitMs());
        setArguments(version, QStringList{"--sleep-ms", "600000"});
        LogCapture log;
        QElapsedTimer took;
        took.start();
        const DfuToolCheck check = checkDfuTool(*tool);
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!check.ran);
        QCOMPARE(log.texts("info").filter(QStringLiteral("Result of")),
                 QStringList{"Result of execution test: status was bad and output: \"\""});
    }

    void selfTestOfMissingToolSaysBad()
    {
        setProgram(version, QStringLiteral("/nonexistent/dfu-util"));
        LogCapture log;
        QVERIFY(!testDfuTool(*tool));
        QCOMPARE(log.texts("info").filter(QStringLiteral("Result of")),
                 QStringList{"Result of execution test: status was bad and output: \"\""});
    }
};

UPGRADER_TEST_MAIN(TestDfuRunner)
#include "tst_dfurunner.moc"
