#include "common/logcapture.h"
#include "common/testmain.h"
#include "common/threadsignalspy.h"

#include "app/application.h"
#include "dfu/dfucommand.h"
#include "dfu/dfurunner.h"
#include "worker/sm_a.h"

#include <QElapsedTimer>
#include <QObject>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UPGRADER_TSAN_CLANG
#endif
#endif

// Q or Escape while the worker is stuck in a long tool run, then the shutdown after it.
class TestStopWorker : public QObject
{
    Q_OBJECT

private slots:
    void stuckWorkerIsEndedThenShutdownIsHarmless()
    {
#if defined(__SANITIZE_THREAD__) || defined(UPGRADER_TSAN_CLANG)
        QSKIP("The worker thread is ended by force in the middle of a tool run; ThreadSanitizer "
              "cannot follow a thread cancelled that way and reports its last steps as races.");
#endif
        QTemporaryDir device;
        qputenv("WORKER_FAKE_DIR", device.path().toUtf8());
        QFile sleep(device.filePath("sleep-list"));
        QVERIFY(sleep.open(QIODevice::WriteOnly));
        sleep.write("4000");
        sleep.close();
        commandTable[list].program = QStringLiteral(FAKES_BUILD_DIR "/worker_fake_dfu");

        sm_A = new SM_A(QStringLiteral("image"), device.filePath("readback"));
        ThreadSignalSpy scanning(sm_A, &SM_A::sig_scanning);
        sm_A->start();
        QTRY_COMPARE(scanning.count(), 1);
        QTRY_VERIFY(QFile::exists(device.filePath("calls.txt"))); // the listing runs

        LogCapture log;
        stopWorker();
        QVERIFY(sm_A->isFinished());
        // Ending the thread by force also ends its tool run, which Qt reports after these.
        QCOMPARE(log.lines().mid(0, 2),
                 (QStringList{"info: Trying to stop sm_A", "warning: Oops, SM_A not dead yet"}));

        log.clear();
        QCOMPARE(shutdownApplication(0), 0);
        QCOMPARE(sm_A, nullptr);
        QCOMPARE(log.lines(), (QStringList{"info: app.exec() returns:  0",
                                           "info: Waiting 2 s before deleting objects",
                                           "debug: SM_A: Waiting in dtor"}));
    }

    // The shutdown never waits without a bound: a worker in a tool run that never ends has its
    // tool ended, and the shutdown returns.
    void shutdownEndsAWorkerInAHungTool()
    {
        QTemporaryDir device;
        qputenv("WORKER_FAKE_DIR", device.path().toUtf8());
        QFile sleep(device.filePath("sleep-list"));
        QVERIFY(sleep.open(QIODevice::WriteOnly));
        sleep.write("600000");
        sleep.close();
        commandTable[list].program = QStringLiteral(FAKES_BUILD_DIR "/worker_fake_dfu");

        sm_A = new SM_A(QStringLiteral("image"), device.filePath("readback"));
        sm_A->start();
        QTRY_VERIFY(QFile::exists(device.filePath("calls.txt"))); // the listing runs

        LogCapture log;
        QElapsedTimer took;
        took.start();
        QCOMPARE(shutdownApplication(0), 0);
        // 2 s of the shutdown's own pause, 1 s for the worker, then its tool is ended.
        QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(sm_A, nullptr);
        QVERIFY(log.texts("warning").contains("SM_A still runs at shutdown: ending its tool run"));
        QCOMPARE(endRunningTools(), 0); // nothing of it runs on
    }

    void idleWorkerStopsWithoutForce()
    {
        sm_A = new SM_A(QStringLiteral("image"), QStringLiteral("readback"));
        sm_A->noDeviceIntervalMs = 20;
        commandTable[list].program = QStringLiteral(FAKES_BUILD_DIR "/runner_fake_tool");
        ThreadSignalSpy scanning(sm_A, &SM_A::sig_scanning);
        sm_A->start();
        QTRY_VERIFY(scanning.count() >= 2);
        LogCapture log;
        stopWorker();
        QVERIFY(sm_A->isFinished());
        QCOMPARE(log.lines(), QStringList{"info: Trying to stop sm_A"});
        delete sm_A;
        sm_A = nullptr;
    }
};

UPGRADER_TEST_MAIN(TestStopWorker)
#include "tst_stopworker.moc"
