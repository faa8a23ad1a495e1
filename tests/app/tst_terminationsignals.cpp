#include "common/testmain.h"

#include "common/streamcapture.h"

#include "app/terminationsignals.h"
#include "log/logmessagehandler.h"
#include "log/logwindow.h"
#include "payload/workdir.h"

#include <QDir>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <thread>

#ifndef Q_OS_WIN
namespace {

// Set for this program started again as the child of laterSignalsEndAtOnce: which way it ends.
const char signalChildVariable[] = "TERMINATION_TEST_SIGNAL_CHILD";

// The descriptors a child process starts with, as the child's shell sees them.
QStringList childDescriptors()
{
    QProcess child;
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ls /proc/$$/fd")});
    if (!child.waitForFinished(10000) || child.exitCode() != 0)
        return {QStringLiteral("child failed")};
    return QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
}

bool handledByDefault(int signal)
{
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace
#endif

// A termination signal asks for the orderly exit, also one that comes during set-up; a later one
// ends the process at once, but never without removing the work directory. Two signals in one
// process end it, so the second is tested out of process (tst_quitting); here its exit path runs
// without the exit.
class TestTerminationSignals : public QObject
{
    Q_OBJECT

    QStringList descriptorsBefore;

private slots:
    void initTestCase()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals: Windows has none (tst_windowsconsolesignals and tst_windowssession "
              "test its console events and session end)");
#else
        if (!QDir(QStringLiteral("/proc/self/fd")).exists())
            QSKIP("needs /proc to see a child's descriptors");
        descriptorsBefore = childDescriptors();
        QVERIFY(!descriptorsBefore.contains(QStringLiteral("child failed")));
        installTerminationHandling();
#endif
    }

    // The DFU tool runs as a child process many times a second: it must not inherit the channel.
    void childrenDoNotInheritTheSignalChannel()
    {
#ifndef Q_OS_WIN
        QCOMPARE(childDescriptors(), descriptorsBefore);
#endif
    }

    // A signal before anything reacts to it (set-up is still running) is not lost, and does not
    // end the process with the default action: it runs the reaction once there is one, through
    // the event loop.
    void signalDuringSetUpIsReactedToLater()
    {
#ifndef Q_OS_WIN
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            QVERIFY(!handledByDefault(signal));
        ::raise(SIGTERM);
        // The watching thread has seen it by the time the reaction is set or soon after; either
        // order must lead to one reaction.
        QTest::qWait(100);
        int reactions = 0;
        TerminationReaction reaction;
        reaction.orderlyStop = [&reactions] {
            ++reactions;
            QCoreApplication::exit(0);
        };
        connectTerminationRequests(reaction);

        // Only there so that a lost signal fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(1); });
        guard.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        guard.stop();
        QCOMPARE(reactions, 1);
        // Still handled: a second signal must not take the default action either.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            QVERIFY(!handledByDefault(signal));
#endif
    }

    void secondSignalRemovesTheWorkDirectory()
    {
#ifndef Q_OS_WIN
        QVERIFY(createWorkDir());
        const QString directory = workDirPath();
        QFile file(directory + QStringLiteral("/firmware.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("image");
        file.close();
        QCOMPARE(endForSignal(SIGINT, false), 130);
        QVERIFY(!QFileInfo::exists(directory));
#endif
    }

    // A second signal, or a first one after the shutdown has begun, ends the process at once with
    // 128 + its number, and removes the work directory; only a first signal before the shutdown
    // reaches the orderly stop. Each in a child process, which it ends.
    void laterSignalsEndAtOnce_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("orderlyStop");
        QTest::newRow("SIGTERM, then SIGINT in the orderly stop") << "second" << 130 << true;
        QTest::newRow("SIGHUP once the shutdown has begun") << "shutdown" << 129 << false;
    }
    void laterSignalsEndAtOnce()
    {
#ifndef Q_OS_WIN
        QFETCH(QString, variant);
        QFETCH(int, exitCode);
        QFETCH(bool, orderlyStop);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(signalChildVariable), variant);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("signalChild")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == exitCode, output.constData());
        const QByteArray line = "Signal " + QByteArray::number(exitCode - 128) +
                                " again: ending at once (0 tool run(s) ended, work directory "
                                "removed)";
        QVERIFY2(output.contains(line), output.constData());
        QCOMPARE(output.contains("orderly stop\n"), orderlyStop);
        QVERIFY2(!output.contains("survived"), output.constData());
#endif
    }

    // Runs only as the child of laterSignalsEndAtOnce (initTestCase has installed the handling).
    void signalChild()
    {
#ifndef Q_OS_WIN
        const QByteArray variant = qgetenv(signalChildVariable);
        if (variant.isEmpty())
            QSKIP("Runs only as a child process of laterSignalsEndAtOnce");
        TerminationReaction reaction;
        reaction.orderlyStop = [] {
            std::printf("orderly stop\n");
            std::fflush(stdout);
            ::raise(SIGINT);
        };
        connectTerminationRequests(reaction);
        if (variant == "shutdown") {
            markShutdownStarted();
            ::raise(SIGHUP);
        } else {
            ::raise(SIGTERM);
        }
        QTest::qWait(30000);
        std::printf("survived\n");
#endif
    }

    // With the log window, a line logged on another thread reaches standard error only once the
    // GUI thread delivers it, which an exit at once does not wait for: the line is written
    // before the exit.
    void forcedExitLineReachesStandardErrorWithTheLogWindow()
    {
#ifndef Q_OS_WIN
        auto *relay = new LogWindow(nullptr);
        setLogMessageRelay(relay);
        const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
        QByteArray written;
        {
            StderrCapture capture;
            QVERIFY(capture.isActive());
            // The signal watcher's thread; the GUI thread delivers nothing meanwhile.
            std::thread watcher([] { endForSignal(SIGINT, false); });
            watcher.join();
            written = capture.take();
        }
        qInstallMessageHandler(previous);
        setLogMessageRelay(nullptr);
        delete relay;
        QVERIFY2(written.contains("Warning: Signal 2 again: ending at once ("),
                 written.constData());
#endif
    }
};

UPGRADER_TEST_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
