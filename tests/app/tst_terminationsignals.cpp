#include "common/testmain.h"

#include "app/terminationsignals.h"

#include <QDir>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <csignal>

namespace {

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

// Ctrl+C and SIGTERM end the event loop, so that the shutdown runs and the work directory goes.
class TestTerminationSignals : public QObject
{
    Q_OBJECT

    QStringList descriptorsBefore;

private slots:
    void initTestCase()
    {
        if (!QDir(QStringLiteral("/proc/self/fd")).exists())
            QSKIP("needs /proc to see a child's descriptors");
        descriptorsBefore = childDescriptors();
        QVERIFY(!descriptorsBefore.contains(QStringLiteral("child failed")));
        quitOnTerminationSignals(*QCoreApplication::instance());
    }

    // The DFU tool runs as a child process many times a second: it must not inherit the channel.
    void childrenDoNotInheritTheSignalChannel() { QCOMPARE(childDescriptors(), descriptorsBefore); }

    // The first signal quits the loop; after it the default action is back, so that a second
    // Ctrl+C still ends a shutdown that waits for a stuck tool.
    void firstSignalQuitsTheLoopAndRestoresTheDefault()
    {
        QVERIFY(!handledByDefault(SIGINT));
        QVERIFY(!handledByDefault(SIGTERM));

        // Only there so that a lost signal fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(1); });
        guard.start(30000);
        QTimer::singleShot(0, this, [] { ::raise(SIGTERM); });
        QCOMPARE(QCoreApplication::exec(), 0);
        guard.stop();

        QVERIFY(handledByDefault(SIGINT));
        QVERIFY(handledByDefault(SIGTERM));
    }
};

UPGRADER_TEST_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
