#include "common/announceddevices.h"
#include "common/fakedevicefolder.h"
#include "common/faketooltable.h"
#include "common/logcapture.h"
#include "common/testmain.h"
#include "common/threadsignalspy.h"

#include "app/quitting.h"
#include "dfu/dfurunner.h"
#include "flow/upgradeflow.h"
#include "worker/deviceworker.h"

#include <QElapsedTimer>
#include <QObject>

// Q or Escape while the worker is stuck in a long tool run, then the shutdown after it.
class TestStopWorker : public QObject
{
    Q_OBJECT

private slots:
    void stuckWorkerHasItsToolEndedThenShutdownIsHarmless()
    {
        FakeDeviceFolder device;
        QVERIFY(device.isValid());
        device.put("sleep-list", "4000");
        DfuRunner runner(tableRunning(FakeDeviceFolder::programPath()));

        DeviceWorker *worker =
            new DeviceWorker(runner, QStringLiteral("image"), device.filePath("readback"));
        ThreadSignalSpy scanning(worker, &DeviceWorker::sig_scanning);
        worker->start();
        QTRY_COMPARE(scanning.count(), 1);
        QTRY_VERIFY(QFile::exists(device.filePath("calls.txt"))); // the listing runs

        LogCapture log;
        stopWorker(worker);
        QVERIFY(worker->isFinished());
        QCOMPARE(log.lines().mid(0, 2),
                 (QStringList{"info: Trying to stop sm_A", "warning: Oops, SM_A not dead yet"}));
        // Its tool was ended, and the thread came to its end by itself.
        QVERIFY(log.texts("info").filter(QRegularExpression("^Exit with -1 from .*-l")).size() ==
                1);
        QVERIFY(log.texts("warning").filter("Destroyed while process").isEmpty());

        log.clear();
        UpgradeFlow *noFlow = nullptr;
        QCOMPARE(shutDown(0, nullptr, nullptr, noFlow, worker), 0);
        QCOMPARE(worker, static_cast<DeviceWorker *>(nullptr));
        QCOMPARE(log.lines(), (QStringList{"info: app.exec() returns:  0",
                                           "info: Waiting 2 s before deleting objects",
                                           "debug: SM_A: Waiting in dtor"}));
    }

    // The shutdown never waits without a bound: a worker in a tool run that never ends has its
    // tool ended, and the shutdown returns.
    void shutdownEndsAWorkerInAHungTool()
    {
        FakeDeviceFolder device;
        QVERIFY(device.isValid());
        device.put("sleep-list", "600000");
        DfuRunner runner(tableRunning(FakeDeviceFolder::programPath()));

        DeviceWorker *worker =
            new DeviceWorker(runner, QStringLiteral("image"), device.filePath("readback"));
        worker->start();
        QTRY_VERIFY(QFile::exists(device.filePath("calls.txt"))); // the listing runs

        LogCapture log;
        QElapsedTimer took;
        took.start();
        UpgradeFlow *noFlow = nullptr;
        QCOMPARE(shutDown(0, nullptr, nullptr, noFlow, worker), 0);
        // 2 s of the shutdown's own pause, 1 s for the worker, then its tool is ended.
        QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(worker, static_cast<DeviceWorker *>(nullptr));
        QVERIFY(log.texts("warning").contains("SM_A still runs at shutdown: ending its tool run"));
        QCOMPARE(runner.endRunningTools(), 0); // nothing of it runs on
    }

    // Q during the read-back, which takes longer than the second the stop waits: the read-back
    // is ended, the worker gives no verdict on what it read, and on its way to its end it starts
    // no other tool run (the listing after a verification), which would otherwise be cut by
    // ending the thread by force.
    void readBackCutByTheStopStartsNoOtherRun()
    {
        FakeDeviceFolder device;
        QVERIFY(device.isValid());
        device.buildK20();
        device.put("list.txt", fakeListing({"3574364C3034"}));
        DfuRunner runner(tableRunning(FakeDeviceFolder::programPath()));

        DeviceWorker *worker = new DeviceWorker(runner, QStringLiteral(CARRIED_FIRMWARE_BIN),
                                                device.filePath("uploaded_FW.bin"));
        worker->connectedIntervalMs = 20;
        ThreadSignalSpy connected(worker, &DeviceWorker::sig_DevConn);
        ThreadSignalSpy uploading(worker, &DeviceWorker::sig_FwUploading);
        ThreadSignalSpy differs(worker, &DeviceWorker::sig_FwUploadedDiffers);
        AnnouncedDevices announced(*worker);
        worker->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY(announced.connection() != 0);
        // From the read-back on every run of the tool lasts: one started after the stop would
        // hold the worker until it is ended by force.
        device.put("sleep-flash", "600000");
        const QString sleepList = device.filePath("sleep-list");
        connect(
            worker, &DeviceWorker::sig_FwUploading, worker,
            [sleepList] {
                QFile file(sleepList);
                if (file.open(QIODevice::WriteOnly))
                    file.write("600000");
            },
            Qt::DirectConnection);
        worker->setRequest(WorkerRequest::UploadVerify, announced.connection());
        QTRY_COMPARE_WITH_TIMEOUT(uploading.count(), 1, 10000);
        QTRY_COMPARE(device.calls("flash").size(), 2); // the information block, the read-back
        const int listings = device.calls("list").size();

        LogCapture log;
        stopWorker(worker);
        QVERIFY(worker->isFinished());
        QCOMPARE(device.calls("list").size(), listings);
        // A read-back cut half-way proves no difference.
        QCOMPARE(differs.count(), 0);
        QVERIFY(log.texts("info").contains("Verification cut short by the stop: no verdict"));
        // Ended by force, the thread would leave its tool's process behind to Qt's warning.
        QVERIFY(log.texts("warning").filter("Destroyed while process").isEmpty());
        delete worker;
        worker = nullptr;
    }

    void idleWorkerStopsWithoutForce()
    {
        DfuRunner runner;
        runner.setInvocation(list, {QStringLiteral(FAKES_BUILD_DIR "/runner_fake_tool"),
                                    runner.invocation(list).arguments});
        DeviceWorker *worker =
            new DeviceWorker(runner, QStringLiteral("image"), QStringLiteral("readback"));
        worker->noDeviceIntervalMs = 20;
        ThreadSignalSpy scanning(worker, &DeviceWorker::sig_scanning);
        worker->start();
        QTRY_VERIFY(scanning.count() >= 2);
        LogCapture log;
        stopWorker(worker);
        QVERIFY(worker->isFinished());
        QCOMPARE(log.lines(), QStringList{"info: Trying to stop sm_A"});
        delete worker;
        worker = nullptr;
    }
};

UPGRADER_TEST_MAIN(TestStopWorker)
#include "tst_stopworker.moc"
