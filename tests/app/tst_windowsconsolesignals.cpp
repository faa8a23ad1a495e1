#include "common/testmain.h"

#include "app/terminationsignals.h"

#include <QObject>
#include <QTimer>

#ifdef Q_OS_WIN
#include "app/windowsconsolesignals.h"

#include <windows.h>
#endif

// Ctrl+C and Ctrl+Break in the console the program was started from ask for the orderly stop,
// through the event loop, like the first termination signal on Linux. (A second one ends the
// process, so it is not sent here.)
class TestWindowsConsoleSignals : public QObject
{
    Q_OBJECT

private slots:
    void ctrlBreakAsksForTheOrderlyStop()
    {
#ifndef Q_OS_WIN
        QSKIP("Windows only: console control events (tst_terminationsignals covers the signals)");
#else
        // A test runs without a console of its own; the event needs one.
        if (!::GetConsoleWindow() && !::AllocConsole())
            QSKIP("no console can be made here");
        installTerminationHandling();
        // Before there is a reaction, as during set-up: the event waits for it.
        QVERIFY(::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
        QTest::qWait(200);
        int reactions = 0;
        reactToConsoleEvents([&reactions] {
            ++reactions;
            QCoreApplication::exit(0);
        });
        // Only there so that a lost event fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(1); });
        guard.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        guard.stop();
        QCOMPARE(reactions, 1);
#endif
    }
};

UPGRADER_TEST_MAIN(TestWindowsConsoleSignals)
#include "tst_windowsconsolesignals.moc"
