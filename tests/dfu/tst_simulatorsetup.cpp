/*
 * Checks how the program finds the simulator script, how a runner's command table is redirected to
 * it, and how the script then behaves when it is run as the DFU tool. Each test function gets a
 * new DfuRunner with the default table, redirects it with setupSimulator or useSimulatorFor, and
 * then inspects the table or runs commands and reads results and captured log lines. The simulated
 * device's state lives in a folder named by an environment variable and is shared by the whole
 * test class, so a test that depends on the device must first select a configuration.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "dfu/dfurunner.h"
#include "dfu/selftest.h"
#include "dfu/simulatorsetup.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <optional>

namespace {

// SIMULATOR_DIR is a string literal set by the build and joined to the file name at compile time,
// so the expected path does not rely on the lookup under test.
const QString script = QStringLiteral(SIMULATOR_DIR "/dfu-util_simulator.sh");
const char stateVariable[] = "VELMORA_SIMULATOR_STATE";

// What the script is told for each kind; both flash uploads share one name.
const QList<QPair<DfuCommand, QString>> simulatorNames = {
    {version, QStringLiteral("version")},
    {list, QStringLiteral("list")},
    {upload_OTP, QStringLiteral("upload_OTP")},
    {upload_FW_info, QStringLiteral("upload_FW")},
    {upload_FW, QStringLiteral("upload_FW")},
    {download_FW, QStringLiteral("download_FW")},
    {setup_prepared_config, QStringLiteral("setup_prepared_config")},
};

} // namespace

class TestSimulatorSetup : public QObject
{
    Q_OBJECT

    QTemporaryDir stateParent;
    // The variable's value before the tests. qgetenv returns an empty array both for an unset and
    // for an empty variable, so the flag below records which of the two it was.
    QByteArray savedStateVariable;
    bool hadStateVariable = false;
    // The default table, afresh for every test function.
    std::optional<DfuRunner> tool;

private slots:
    // The runner starts the script with this process's environment: point the simulated device
    // at a private folder so that the user's own simulator state is never touched.
    void initTestCase()
    {
#ifdef Q_OS_WIN
        // Skipping in initTestCase skips all test functions of the class, not just this one.
        QSKIP("the simulator is a bash script, and Wine has no Windows bash on PATH to run it");
#endif
        QVERIFY(stateParent.isValid());
        hadStateVariable = qEnvironmentVariableIsSet(stateVariable);
        // Has to be read before the next line overwrites it, or cleanupTestCase would have nothing
        // to restore.
        savedStateVariable = qgetenv(stateVariable);
        qputenv(stateVariable, QFile::encodeName(stateParent.filePath(QStringLiteral("state"))));
    }
    void cleanupTestCase()
    {
        // A variable that was unset is removed again and not left behind as an empty one.
        if (hadStateVariable)
            qputenv(stateVariable, savedStateVariable);
        else
            qunsetenv(stateVariable);
    }
    void init()
    {
        // Runs before each data row too, so entries redirected in one row are back at their
        // defaults in the next.
        tool.emplace();
    }
    void cleanup()
    {
        tool.reset();
    }

    void scriptIsAnExecutableInTheSimulatorFolder()
    {
        // An absolute path keeps the lookup independent of the working directory.
        QVERIFY(QFileInfo(simulatorFolder()).isAbsolute());
        // Canonical paths resolve links and ".." parts, so two spellings of one folder compare
        // equal. Both would be empty for missing folders; the isFile check further down rules that
        // out.
        QCOMPARE(QFileInfo(simulatorFolder()).canonicalFilePath(),
                 QFileInfo(QStringLiteral(SIMULATOR_DIR)).canonicalFilePath());
        // The path is a plain join: a.sh is only a name here and need not exist.
        QCOMPARE(simulatorPath(QStringLiteral("a.sh")),
                 simulatorFolder() + QStringLiteral("/a.sh"));
        const QFileInfo file(simulatorPath(QStringLiteral("dfu-util_simulator.sh")));
        QVERIFY(file.isFile());
        QVERIFY2(file.isExecutable(), "the script is started directly and needs its run bit");
    }

    // An installed program uses the simulator of its own installation; one run from a build tree
    // of this project uses the simulator of the source tree that the build tree's cache names.
    // Anywhere else the installed folder is named even when it is missing: a source tree of the
    // build machine is never used.
    void folderBesideTheExecutable_data()
    {
        // scriptAt is relative to the installed data folder and cacheAt to the temporary root; an
        // empty string leaves that file out. cacheKey is the start of the cache line, to which the
        // test appends the source path.
        QTest::addColumn<QString>("scriptAt");
        QTest::addColumn<QString>("cacheAt");
        QTest::addColumn<QString>("cacheKey");
        QTest::addColumn<QString>("expected");
        const QString key = QStringLiteral(UPGRADER_CMAKE_PROJECT "_SOURCE_DIR:STATIC=");
        QTest::newRow("installed script") << "dfu-util_simulator.sh"
                                          << ""
                                          << ""
                                          << "installed";
        // Both places hold a script here, so this row fixes which one has priority.
        QTest::newRow("installed script wins over a build tree")
            << "dfu-util_simulator.sh"
            << "usr/CMakeCache.txt" << key << "installed";
        // An existing data folder with some other file in it gives the same answer as an empty
        // one.
        QTest::newRow("folder without the script") << "README.md"
                                                   << ""
                                                   << ""
                                                   << "installed";
        QTest::newRow("script elsewhere") << "../dfu-util_simulator.sh"
                                          << ""
                                          << ""
                                          << "installed";
        QTest::newRow("empty data folder") << ""
                                           << ""
                                           << ""
                                           << "installed";
        // The program's folder is usr/bin, so this cache lies one level above it.
        QTest::newRow("build tree, cache above the program's folder")
            << ""
            << "usr/CMakeCache.txt" << key << "source";
        QTest::newRow("build tree, cache in the program's folder")
            << ""
            << "usr/bin/CMakeCache.txt" << key << "source";
        // The cache sits where it would be found and points to a complete source tree; only the
        // project name in the key keeps it from being used.
        QTest::newRow("cache of another project") << ""
                                                  << "usr/CMakeCache.txt"
                                                  << "OtherProject_SOURCE_DIR:STATIC="
                                                  << "installed";
        // The root is two levels above usr/bin: the search ends at the parent folder, so a cache
        // further up is ignored.
        QTest::newRow("cache two levels up") << ""
                                             << "CMakeCache.txt" << key << "installed";
    }
    void folderBesideTheExecutable()
    {
        QFETCH(QString, scriptAt);
        QFETCH(QString, cacheAt);
        QFETCH(QString, cacheKey);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.filePath(QStringLiteral("usr/bin"));
        // The installed folder is given relative to the program's folder, which lets an
        // installation be moved as a whole.
        QVERIFY(QDir::isRelativePath(installedSimulatorFolder()));
        const QString data = QDir::cleanPath(bin + QLatin1Char('/') + installedSimulatorFolder());
        // Ensures that the folders and files created below stay inside the temporary root, however
        // many ".." parts the relative path has.
        QVERIFY2(data.startsWith(root.path() + QStringLiteral("/usr/")), qPrintable(data));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(data));
        if (!scriptAt.isEmpty()) {
            // Opening for writing creates an empty file, and that is enough: the lookup goes by
            // the script's presence, not by its contents.
            QFile script(data + QLatin1Char('/') + scriptAt);
            QVERIFY(script.open(QIODevice::WriteOnly));
        }
        // A source tree with the simulator, named by the cache.
        const QString source = root.filePath(QStringLiteral("source"));
        // This tree is complete in every row, so a result of "installed" is a decision and not the
        // lack of an alternative.
        QVERIFY(QDir().mkpath(source + QStringLiteral("/simulator")));
        QFile sourceScript(source + QStringLiteral("/simulator/dfu-util_simulator.sh"));
        QVERIFY(sourceScript.open(QIODevice::WriteOnly));
        if (!cacheAt.isEmpty()) {
            // The file closes at the end of this block, which flushes it. Declared outside, its
            // lines could still sit in the buffer when simulatorFolderFor reads the cache.
            QFile cache(root.filePath(cacheAt));
            QVERIFY(cache.open(QIODevice::WriteOnly));
            // A comment and an unrelated entry come first, so the lookup has to find its key
            // further down.
            cache.write("# This is the CMakeCache file.\nCMAKE_BUILD_TYPE:STRING=Release\n");
            cache.write((cacheKey + source + QLatin1Char('\n')).toUtf8());
        }

        const QString folder =
            expected == QLatin1String("installed") ? data : source + QStringLiteral("/simulator");
        QCOMPARE(QFileInfo(simulatorFolderFor(bin)).absoluteFilePath(),
                 QFileInfo(folder).absoluteFilePath());
    }

    void rewritesEveryEntry_data()
    {
        QTest::addColumn<bool>("fastProgress");
        QTest::newRow("fast progress off") << false;
        QTest::newRow("fast progress on") << true;
    }
    void rewritesEveryEntry()
    {
        QFETCH(bool, fastProgress);
        // A copy of the table before the rewrite; the expected arguments are built from it.
        const DfuCommandTable before = tool->commandTable();
        setupSimulator(*tool, fastProgress);
        // Entries are replaced in place: none is added and none is lost.
        QCOMPARE(tool->commandTable().size(), before.size());
        for (const auto &[command, name] : simulatorNames) {
            // The simulator's own options go first and the original arguments follow unchanged.
            // For the list command with fast progress that gives --dfu-util-command list
            // --fast-progress -d 0483 -l.
            QStringList expected{QStringLiteral("--dfu-util-command"), name};
            if (fastProgress)
                expected << QStringLiteral("--fast-progress");
            expected += before.value(command).arguments;
            QCOMPARE(tool->invocation(command).program, script);
            QCOMPARE(tool->invocation(command).arguments, expected);
        }
    }

    void listEntryAfterSetup()
    {
        setupSimulator(*tool, false);
        // Spelled out in full and not derived from the default table, so a changed default shows
        // up here.
        QCOMPARE(tool->invocation(list).arguments,
                 (QStringList{"--dfu-util-command", "list", "-d", "0483", "-l"}));
    }

    void oneEntryAtATime()
    {
        const DfuCommandTable before = tool->commandTable();
        // Redirects a single entry; the loop below checks that program and arguments of the others
        // are untouched.
        useSimulatorFor(*tool, upload_OTP, QStringLiteral("upload_OTP"), true);
        QCOMPARE(tool->invocation(upload_OTP).arguments,
                 (QStringList{"--dfu-util-command", "upload_OTP", "--fast-progress", "-d", "0483",
                              "-a", "2", "-s", "0x1FFF7800:512", "-U"}));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() == upload_OTP)
                continue;
            QCOMPARE(tool->invocation(it.key()).program, it->program);
            QCOMPARE(tool->invocation(it.key()).arguments, it->arguments);
        }
    }

    void selfTestPassesWithTheScript()
    {
        setupSimulator(*tool, true);
        // Captures from here on, so the filter below sees the self-test's messages.
        LogCapture log;
        QVERIFY(testDfuTool(*tool));
        // Comparing with a list of one also rules out a second result line.
        QCOMPARE(
            log.texts("info").filter(QStringLiteral("Result of")),
            QStringList{"Result of execution test: status was ok and output: \"as expected\""});
    }

    void preparedConfig_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("listedSerial");
        // Every row starts from the default device, serial 3574364C3034.
        QTest::newRow("good name") << "up_to_date" << 0 << "335A36863335";
        // A refused name gives exit code 2 and must leave the device as it was, so the default
        // serial is still listed.
        QTest::newRow("unknown name") << "no_such_config" << 2 << "3574364C3034";
        // The last part is the good name of the first row; the path in front of it is what gets
        // the name refused.
        QTest::newRow("path out of the folder") << "../configs/up_to_date" << 2 << "3574364C3034";
    }
    void preparedConfig()
    {
        QFETCH(QString, name);
        QFETCH(int, exitCode);
        QFETCH(QString, listedSerial);
        setupSimulator(*tool, false);
        // The rows share one state folder. Without this reset, the device selected by the first
        // row would still be listed in the later ones.
        QCOMPARE(setupPreparedConfig(*tool, QStringLiteral("default")), 0);

        // Created after the reset so that the log holds a single start line, the one for the name
        // under test.
        LogCapture log;
        QCOMPARE(setupPreparedConfig(*tool, name), exitCode);
        const QStringList info = log.texts("info");
        QCOMPARE(info.filter(QStringLiteral("Start ")),
                 QStringList{QStringLiteral("Start  \"%1\" (\"--dfu-util-command\", "
                                            "\"setup_prepared_config\", \"%2\")")
                                 .arg(script, name)});
        const QStringList failures = info.filter(QStringLiteral("Failed to setup"));
        // A success must log no failure; otherwise exactly one line names the configuration and
        // the exit code.
        if (exitCode == 0)
            QVERIFY(failures.isEmpty());
        else
            QCOMPARE(failures, QStringList{QStringLiteral("Failed to setup simulation config  "
                                                          "\"%1\" with code %2")
                                               .arg(name)
                                               .arg(exitCode)});

        // Asks the simulated device itself, since the exit code alone does not show which
        // configuration is active.
        const DfuResult listing = tool->run(list, {});
        QCOMPARE(listing.exitCode, 0);
        const QRegularExpression serials(QStringLiteral("serial=\"([0-9A-F]+)\""));
        // A set, because a listing can show the same serial for several interfaces. The comparison
        // below then requires that one serial and no other, and an empty listing fails too.
        QSet<QString> seen;
        for (auto it = serials.globalMatch(listing.output); it.hasNext();)
            seen.insert(it.next().captured(1));
        QCOMPARE(seen, QSet<QString>{listedSerial});
    }

    void toolThatHangsBeyondTheLimit()
    {
        setupSimulator(*tool, true);
        // Selects the simulated hang for later runs; this call itself still returns 0.
        QCOMPARE(setupPreparedConfig(*tool, QStringLiteral("hang")), 0);
        // With fast progress the simulated hang lasts a few seconds; a short limit shows how the
        // runner reports it.
        tool->setTimeLimits(500, tool->runLimitMs());
        // Lies beside the simulator's state folder and disappears with the temporary directory.
        const QString target = stateParent.filePath(QStringLiteral("otp.bin"));
        LogCapture log;
        const DfuResult result = tool->run(upload_OTP, {target});
        // Passing the first limit does not fail the run: the runner goes on waiting, and the
        // upload ends with its full 512 bytes.
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.output.contains(QStringLiteral("Upload done.")));
        QCOMPARE(QFileInfo(target).size(), 512);
        const QStringList info = log.texts("info");
        // The message quotes the output received so far in escaped form, so the pattern looks for
        // a literal backslash before the quote and the n. The closing anchor requires that this
        // output stops at the interface name, before the upload finished.
        const int late = info.indexOf(QRegularExpression(
            QStringLiteral("^waitForFinished\\(\\): Process did not finish in time, .* and "
                           "output: \".*DfuSe interface name: \\\\\"OTP Memory \\\\\"\\\\n\"$")));
        // indexOf gives -1 when no line matches; the whole log is then printed to show what was
        // reported.
        QVERIFY2(late >= 0, qPrintable(info.join(QLatin1Char('\n'))));
        // The second message must follow directly. If the log ends early, value() yields an empty
        // string, which does not match. The number of seconds is left open because it depends on
        // the remaining limit.
        QVERIFY2(QRegularExpression(QStringLiteral("^will wait again, at most \\d+ s more$"))
                     .match(info.value(late + 1))
                     .hasMatch(),
                 qPrintable(info.value(late + 1)));
    }
};

UPGRADER_TEST_MAIN(TestSimulatorSetup)
#include "tst_simulatorsetup.moc"
