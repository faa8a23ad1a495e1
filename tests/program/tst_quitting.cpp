// Every way of ending the program (Q, Escape, closing the window, SIGINT, SIGTERM, SIGHUP, a
// terminal's Ctrl+C to the whole process group, two SIGINTs) at every moment that matters (idle,
// during a listing, while the firmware is written, during the read-back, with a tool that never
// ends), in real-device mode against the emulated boot loader with its realistic timing.
//
// The program runs as a child process: this test program started again with "--as-program". Its
// window is driven through standard input (see Driver); its log comes on standard error. Each
// moment starts the seven ways at once, one program and one device each, so that a moment takes
// as long as its slowest case, not seven times that.

#include "common/childprocess.h"

#include "app/program.h"
#include "app/programmain.h"
#include "dfu/dfurunner.h"
#include "flow/upgradeflow.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "worker/deviceworker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_WIN
class TestQuitting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSKIP(
            "Linux only: it ends the program with POSIX signals and process groups and runs "
            "Debian's dfu-util against the Linux emulated boot loader; the whole-program scenarios "
            "of tools/test-windows cover Q and the session end during a write under Wine");
    }
};
#else

namespace {

const QString buildDir = QStringLiteral(PROJECT_BUILD_DIR);
const QString launcher = buildDir + QStringLiteral("/tools/with-emulated-device");
const QString carriedImage = buildDir + QStringLiteral("/payload/firmware.bin");

QString plain(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText().simplified();
}

// Child side: commands on standard input, one a line, answered on standard output.
//   Q, Escape   the key in the main window        close    close the main window
//   install     click the install button once it is enabled
//   state       "state <visible 0|1> <status line as plain text>"
//   ping        "pong", from the event loop: the window answers events
void startDriver(Program &program)
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    const QPointer<MainWindow> mainWindow = program.window();
    QObject::connect(input, &QSocketNotifier::activated, input, [input, mainWindow] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input->setEnabled(false);
            return;
        }
        for (const QByteArray &command : QByteArray(buffer, int(got)).split('\n')) {
            MainWindow *window = mainWindow;
            if (!window || command.isEmpty())
                continue;
            if (command == "Q")
                QTest::keyClick(window, Qt::Key_Q);
            else if (command == "Escape")
                QTest::keyClick(window, Qt::Key_Escape);
            else if (command == "close")
                window->close();
            else if (command == "ping")
                std::printf("pong\n");
            else if (command == "state")
                std::printf("state %d %s\n", window->isVisible() ? 1 : 0,
                            qPrintable(plain(window->statusLabel()->text())));
            else if (command == "install") {
                auto *poll = new QTimer(window);
                QObject::connect(poll, &QTimer::timeout, poll, [poll, window] {
                    if (window->installButton()->isEnabled()) {
                        poll->deleteLater();
                        QTest::mouseClick(window->installButton(), Qt::LeftButton);
                    }
                });
                poll->start(100);
            }
            std::fflush(stdout);
        }
    });
}

bool runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The program in a process group of its own, as a shell starts a foreground job.
class ProgramProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

// Processes whose command line starts with the prefix (a tool run from a work directory).
QList<pid_t> processesRunning(const QString &prefix)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) &&
            QString::fromLocal8Bit(cmdline.readAll()).startsWith(prefix))
            found << pid;
    }
    return found;
}

enum class Way
{
    Q,
    Escape,
    Close,
    Sigint,
    Sigterm,
    Sighup,
    CtrlC,
    TwoSigints
};

const QList<QPair<Way, QString>> ways = {{Way::Q, "Q"},
                                         {Way::Escape, "Escape"},
                                         {Way::Close, "window close"},
                                         {Way::Sigint, "SIGINT"},
                                         {Way::Sigterm, "SIGTERM"},
                                         {Way::Sighup, "SIGHUP"},
                                         {Way::CtrlC, "Ctrl+C to the group"},
                                         {Way::TwoSigints, "two SIGINTs"}};

enum class Moment
{
    Idle,     // no device: the worker lists now and then
    Listing,  // a listing is running and ends 300 ms after the quit
    Download, // the firmware is being written (26.6 s in all)
    ReadBack, // the read-back of an up-to-date device
    HungTool, // a listing that never ends
};

// One program with its own device, work-directory parent and log.
struct Case
{
    QString name;
    Way way = Way::Q;
    QTemporaryDir scratch;
    std::unique_ptr<ProgramProcess> program;
    QString log, answers;
    QElapsedTimer sinceQuit;
    // When the program ended, counted from the quit (the first of two signals); -1 while it runs.
    qint64 exitMs = -1;

    QString device() const { return scratch.filePath("device"); }
    QString temp() const { return scratch.filePath("tmp"); }

    void read()
    {
        log += QString::fromLocal8Bit(program->readAllStandardError());
        answers += QString::fromLocal8Bit(program->readAllStandardOutput());
    }
    void send(const char *command)
    {
        program->write(command);
        program->write("\n");
    }
    qint64 pid() const { return program->processId(); }
};

} // namespace

class TestQuitting : public QObject
{
    Q_OBJECT

    QTemporaryDir images;
    QByteArray image;

    QString imagePath(const char *name) const { return images.filePath(QLatin1String(name)); }

    // Starts the case's program in real-device mode against its device, with its own TMPDIR.
    void launch(Case &c)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TMPDIR", c.temp());
        environment.insert("EMULATED_DFU_STATE", c.device());
        environment.insert("LD_LIBRARY_PATH", buildDir + "/tools/emulated-device");
        c.program = std::make_unique<ProgramProcess>();
        Case *ended = &c;
        connect(c.program.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [ended] { ended->exitMs = ended->sinceQuit.elapsed(); });
        c.program->setProcessEnvironment(environment);
        c.program->start(QCoreApplication::applicationFilePath(), {"--as-program"});
        QVERIFY(c.program->waitForStarted());
    }

    void startCase(Case &c, Moment moment)
    {
        QVERIFY(c.scratch.isValid());
        QVERIFY(QDir().mkpath(c.temp()));
        QStringList init = {"--init", c.device(),        "--set", "reappear_delay_ms=1500",
                            "--set",  "timing=realistic"};
        if (moment == Moment::Download)
            init << "--flash" << imagePath("old.bin") << "--otp" << imagePath("k20-otp.bin");
        else if (moment == Moment::ReadBack)
            init << "--flash" << carriedImage << "--otp" << imagePath("k20-otp.bin");
        else if (moment == Moment::Idle)
            init << "--set"
                 << "present=0";
        QVERIFY(runQuietly(launcher, init));
        if (moment == Moment::Listing || moment == Moment::HungTool) {
            // Every listing reads the device's settings: a pipe nobody writes holds it there.
            const QString conf = c.device() + "/device.conf";
            QVERIFY(QFile::remove(conf));
            QVERIFY(::mkfifo(qPrintable(conf), 0600) == 0);
        }

        launch(c);
        if (moment == Moment::Download)
            c.send("install");
    }

    // Whether the case has reached its moment, so that the quit can come.
    static bool reached(Case &c, Moment moment)
    {
        c.read();
        if (!c.log.contains("Starting sm_A"))
            return false;
        switch (moment) {
        case Moment::Idle:
            return true;
        case Moment::Listing:
        case Moment::HungTool:
            return hasChildProcess(c.pid());
        case Moment::Download:
            // Two seconds into the write.
            return c.log.contains(QRegularExpression("Start .*0x08000000:leave")) &&
                   c.sinceQuit.isValid() && c.sinceQuit.elapsed() > 2000;
        case Moment::ReadBack:
            return c.log.contains(QRegularExpression("Start .*uploaded_FW.bin"));
        }
        return false;
    }

    static void quit(Case &c)
    {
        c.sinceQuit.start();
        switch (c.way) {
        case Way::Q:
            c.send("Q");
            break;
        case Way::Escape:
            c.send("Escape");
            break;
        case Way::Close:
            c.send("close");
            break;
        case Way::Sigint:
            ::kill(pid_t(c.pid()), SIGINT);
            break;
        case Way::Sigterm:
            ::kill(pid_t(c.pid()), SIGTERM);
            break;
        case Way::Sighup:
            ::kill(pid_t(c.pid()), SIGHUP);
            break;
        case Way::CtrlC:
            ::kill(-pid_t(c.pid()), SIGINT);
            break;
        case Way::TwoSigints:
            ::kill(pid_t(c.pid()), SIGINT);
            QThread::msleep(100);
            ::kill(pid_t(c.pid()), SIGINT);
            break;
        }
    }

    // For a program that does no device work at this start: waits until it says so, then asks
    // for the window's state. What it logged and answered is added to log and answers.
    static void askStateWithoutDeviceWork(QProcess &program, QString &log, QString &answers)
    {
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromLocal8Bit(program.readAllStandardError()))
                                     .contains("sm_A not started"),
                                 30000);
        program.write("state\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            (answers += QString::fromLocal8Bit(program.readAllStandardOutput())).contains("state "),
            5000);
    }

    static void releaseListing(Case &c)
    {
        // Whoever waits in the pipe gets a device that is not there; later runs read a file.
        const QString conf = c.device() + "/device.conf";
        const int fd = ::open(qPrintable(conf), O_WRONLY | O_NONBLOCK);
        QFile replacement(c.device() + "/device.conf.new");
        QVERIFY(replacement.open(QIODevice::WriteOnly));
        replacement.write("present=0\n");
        replacement.close();
        QVERIFY(::rename(qPrintable(replacement.fileName()), qPrintable(conf)) == 0);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "present=0\n", 10);
            ::close(fd);
        }
    }

    QByteArray flashOf(const Case &c) const
    {
        QFile flash(c.device() + "/flash.bin");
        return flash.open(QIODevice::ReadOnly) ? flash.read(image.size()) : QByteArray();
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/dfu-util")))
            QSKIP("Debian's dfu-util is not installed");
        QVERIFY(images.isValid());
        const QString builder = QStringLiteral(IMAGEBUILDER_PATH);
        QVERIFY(runQuietly(builder, {"--otp", imagePath("k20-otp.bin")}));
        QVERIFY(runQuietly(builder,
                           {"--bin", imagePath("old.bin"), "--revision", "2.3.0", "--seed", "7"}));
        QFile carried(carriedImage);
        QVERIFY(carried.open(QIODevice::ReadOnly));
        image = carried.readAll();
        QVERIFY(!image.isEmpty());
    }

    void everyWayAtEveryMoment_data()
    {
        QTest::addColumn<int>("momentNumber");
        // How long the program may take to end after the quit (the first of two signals).
        QTest::addColumn<int>("boundMs");
        QTest::newRow("idle") << int(Moment::Idle) << 10000;
        QTest::newRow("during a listing") << int(Moment::Listing) << 10000;
        // The write goes on to its end (at most 26.6 s), then the shutdown.
        QTest::newRow("during the download") << int(Moment::Download) << 45000;
        QTest::newRow("during the read-back") << int(Moment::ReadBack) << 10000;
        QTest::newRow("with a hung tool") << int(Moment::HungTool) << 10000;
    }
    void everyWayAtEveryMoment()
    {
        QFETCH(int, momentNumber);
        const auto moment = Moment(momentNumber);
        QFETCH(int, boundMs);

        std::vector<std::unique_ptr<Case>> cases;
        for (const auto &[way, name] : ways) {
            cases.push_back(std::make_unique<Case>());
            cases.back()->way = way;
            cases.back()->name = name;
            startCase(*cases.back(), moment);
        }
        for (auto &c : cases) {
            QTRY_VERIFY_WITH_TIMEOUT((c->read(), c->log.contains("Starting sm_A")), 60000);
            if (moment == Moment::Download) {
                QTRY_VERIFY_WITH_TIMEOUT(
                    (c->read(), c->log.contains(QRegularExpression("Start .*:leave"))), 60000);
                c->sinceQuit.start(); // counts the time into the write until the quit
            }
        }

        for (auto &c : cases) {
            const QString where = c->name + ": ";
            QTRY_VERIFY2_WITH_TIMEOUT(reached(*c, moment), qPrintable(where + c->log), 60000);
            if (moment == Moment::HungTool) {
                // The window answers while the tool hangs.
                c->answers.clear();
                c->send("ping");
                QTRY_VERIFY_WITH_TIMEOUT((c->read(), c->answers.contains("pong")), 2000);
            }
            quit(*c);
            if (moment == Moment::Download && c->way != Way::TwoSigints) {
                // The write goes on; the window stays and says why.
                QTRY_VERIFY2_WITH_TIMEOUT(
                    (c->read(), c->log.contains("the tool closes when writing has finished")),
                    qPrintable(where + c->log), 5000);
                c->answers.clear();
                c->send("state");
                QTRY_VERIFY2_WITH_TIMEOUT((c->read(), c->answers.contains("state ")),
                                          qPrintable(where + c->answers + c->log), 5000);
                QVERIFY2(c->answers.contains("state 1 Writing firmware: do not disconnect the "
                                             "device. The tool will close when writing has "
                                             "finished."),
                         qPrintable(where + c->answers));
            }
            if (moment == Moment::Listing) {
                QTest::qWait(300);
                releaseListing(*c);
            }
        }

        for (auto &c : cases) {
            const QString where = c->name + ": ";
            const bool writing = moment == Moment::Download;
            QTRY_VERIFY_WITH_TIMEOUT(c->exitMs >= 0 || c->sinceQuit.elapsed() > boundMs + 5000,
                                     boundMs + 10000);
            c->read();
            const bool ended = c->exitMs >= 0 && c->exitMs <= boundMs &&
                               c->program->exitStatus() == QProcess::NormalExit;
            if (!ended) // a failure message is cut at 1 KB
                qWarning().noquote() << where << "the whole log:\n" << c->log;
            QVERIFY2(c->exitMs >= 0 && c->exitMs <= boundMs,
                     qPrintable(where + QString::number(c->exitMs) + " ms"));
            QCOMPARE(c->program->exitStatus(), QProcess::NormalExit);
            if (c->way == Way::TwoSigints) {
                QCOMPARE(c->program->exitCode(), 128 + SIGINT);
                QVERIFY2(c->exitMs < 3000, qPrintable(where + QString::number(c->exitMs)));
            } else {
                QVERIFY2(c->program->exitCode() == 0, qPrintable(where + c->log));
            }

            // No work directory is left behind.
            QCOMPARE(QDir(c->temp()).entryList({"upgrade_*"}, QDir::AllEntries), QStringList());
            if (writing) {
                // The whole image is in the flash: after two signals the tool writes on alone.
                QTRY_VERIFY2_WITH_TIMEOUT(flashOf(*c) == image, qPrintable(where + c->log), 60000);
                if (c->way != Way::TwoSigints)
                    QVERIFY2(c->log.contains("Firmware written but NOT verified"),
                             qPrintable(where + c->log));
            } else {
                // No tool of the program runs on.
                QTRY_COMPARE_WITH_TIMEOUT(processesRunning(c->temp()), QList<pid_t>(), 3000);
            }
            // The write is never cut: no forced end of the thread or the tool while writing.
            if (writing)
                QVERIFY2(!c->log.contains("Oops, SM_A not dead yet"), qPrintable(where + c->log));
            qInfo().noquote() << where << "ended" << c->exitMs << "ms after the quit";
        }
        if (moment == Moment::Download) {
            // Two signals leave the write to the tool: wait for it before the device goes.
            for (auto &c : cases)
                QTRY_COMPARE_WITH_TIMEOUT(processesRunning(c->temp()), QList<pid_t>(), 60000);
        }
    }

    // A signal while set-up still runs (before the event loop) ends the program in order too.
    void signalDuringSetUp_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalDuringSetUp()
    {
        QFETCH(int, signal);
        Case c;
        startCase(c, Moment::Idle);
        QTRY_VERIFY_WITH_TIMEOUT((c.read(), c.log.contains("Extracted")), 30000);
        c.sinceQuit.start();
        ::kill(pid_t(c.pid()), signal);
        // The rest of set-up, then the orderly exit with its 2 s pause; sanitizer builds are slow.
        QVERIFY(c.program->waitForFinished(20000));
        c.read();
        QCOMPARE(c.program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(c.program->exitCode(), 0);
        QVERIFY2(c.log.contains("app.exec() returns:  0"), qPrintable(c.log));
        QCOMPARE(QDir(c.temp()).entryList({"upgrade_*"}, QDir::AllEntries), QStringList());
    }

    // The window is closed while the written device is read back, and the read-back then
    // matches: the line logged at exit gives the read-back's verdict, although the flow never
    // handles the worker's last report.
    void verdictOfAReadBackThatEndsDuringTheExit()
    {
        Case c;
        c.way = Way::Close;
        QVERIFY(c.scratch.isValid());
        QVERIFY(QDir().mkpath(c.temp()));
        QVERIFY(
            runQuietly(launcher, {"--init", c.device(), "--flash", imagePath("old.bin"), "--otp",
                                  imagePath("k20-otp.bin"), "--set", "reappear_delay_ms=1500"}));
        launch(c);
        c.send("install");
        QTRY_VERIFY2_WITH_TIMEOUT((c.read(), c.log.contains("sig_FwDownloaded")), qPrintable(c.log),
                                  60000);
        // The read-back of the written device at the boot loader's real speed: about a second.
        QVERIFY(runQuietly(launcher, {"--set", c.device(), "timing=realistic"}));
        QTRY_VERIFY2_WITH_TIMEOUT(
            (c.read(), c.log.contains(QRegularExpression("Start .*uploaded_FW.bin"))),
            qPrintable(c.log), 60000);
        quit(c);
        QVERIFY(c.program->waitForFinished(20000));
        c.read();
        QCOMPARE(c.program->exitCode(), 0);
        QVERIFY2(c.log.contains("Uploaded FW matches"), qPrintable(c.log));
        QVERIFY2(c.log.contains("Firmware written and verified"), qPrintable(c.log));
        QVERIFY2(!c.log.contains("NOT verified"), qPrintable(c.log));
    }

    // A temporary folder that does not allow running programs: the window says so and how to
    // choose another, the tool is not tried again and again, and nothing is left behind.
    void temporaryFolderWithoutExec()
    {
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (unshare.isEmpty() || !runQuietly(unshare, {"-rm", "true"}))
            QSKIP("no user and mount namespaces here to mount a noexec folder");
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString temp = scratch.filePath("tmp");
        QVERIFY(QDir().mkpath(temp));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TMPDIR", temp);
        // The program runs in a mount namespace of its own with a noexec folder as TMPDIR; the
        // shell then tells which work directories are left in that folder.
        const QString script =
            QStringLiteral("mount -t tmpfs -o noexec tmpfs \"$TMPDIR\" || exit 97\n"
                           "\"$0\" --as-program\n"
                           "code=$?\n"
                           "echo \"left: $(cd \"$TMPDIR\" && ls -d upgrade_* 2>/dev/null)\"\n"
                           "exit $code\n");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(unshare,
                      {"-rm", "sh", "-c", script, QCoreApplication::applicationFilePath()});
        QVERIFY(program.waitForStarted());
        QString log, answers;
        askStateWithoutDeviceWork(program, log, answers);
        QVERIFY2(answers.contains("state 1 The tool cannot work: the temporary folder does not "
                                  "allow running programs (noexec)."),
                 qPrintable(answers));
        QVERIFY2(log.contains("does not allow running programs (noexec)"), qPrintable(log));
        // Not tried again: one failed start, the self-test's.
        QTest::qWait(1500);
        program.write("Q\n");
        QVERIFY(program.waitForFinished(20000));
        log += QString::fromLocal8Bit(program.readAllStandardError());
        answers += QString::fromLocal8Bit(program.readAllStandardOutput());
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(log.count("Failed to start"), 1);
        QVERIFY2(answers.contains("left: \n"), qPrintable(answers.right(300)));
    }

    // No work directory: no DFU tool is started, not from PATH nor from "/", and the window says
    // why; the program still ends cleanly.
    void noWorkDirectoryMeansNoTool()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // A "dfu-util" first on PATH that leaves a mark when run.
        const QString marker = scratch.filePath("ran");
        QFile fake(scratch.filePath("dfu-util"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        fake.close();
        QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TMPDIR", scratch.filePath("no-such-folder"));
        environment.insert("PATH", scratch.path() + ":" + environment.value("PATH"));
        ProgramProcess program;
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), {"--as-program"});
        QVERIFY(program.waitForStarted());
        QString log, answers;
        askStateWithoutDeviceWork(program, log, answers);
        QVERIFY2(answers.contains("state 1 The tool cannot work: its work folder could not be "
                                  "created."),
                 qPrintable(answers));
        QVERIFY2(log.contains("No work directory: the temporary folder") &&
                     log.contains(scratch.filePath("no-such-folder")),
                 qPrintable(log));
        // The extraction's own line comes first, then the warning.
        const int failedToCreate = log.indexOf("Failed to create temporary directory: \"");
        QVERIFY2(failedToCreate >= 0 && failedToCreate < log.indexOf("No work directory:"),
                 qPrintable(log));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        log += QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(!log.contains("Start "), qPrintable(log));
        QVERIFY(!QFileInfo::exists(marker));
    }
};

#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifndef Q_OS_WIN
    if (argc > 1 && qstrcmp(argv[1], "--as-program") == 0) {
        char name[] = "velmora-upgrade";
        char *programArgv[] = {name, nullptr};
        return runProgram(1, programArgv, startDriver);
    }
#endif
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    TestQuitting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitting.moc"
