/*
 * Runs a DeviceWorker thread and the UpgradeFlow state machine against the simulated tool and
 * checks the road the flow takes through its states. Before a test function, init() makes fresh
 * folders and a fresh tool table; startWith() then selects the simulated device, builds worker and
 * flow, and starts the flow, whose started signal starts the worker. The tests wait for a state
 * and compare the names gathered in entered. cleanup() stops flow and worker before destroying
 * them, since the flow is built on the worker and the worker on the runner.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "dfu/dfurunner.h"
#include "dfu/simulatorsetup.h"
#include "flow/upgradeflow.h"
#include "worker/deviceworker.h"

#include <QObject>

#include <memory>
#include <optional>

using Step = UpgradeFlow::Step;

// The worker and the flow together against the simulated device, as start-up wires them.
class TestUpgradeRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> state;
    // Takes the worker's read-back, uploaded_FW.bin; a new folder for a test function means no
    // read-back of an earlier one is found.
    std::unique_ptr<QTemporaryDir> files;
    // The simulator's table; afresh for every test function.
    std::optional<DfuRunner> runner;
    std::unique_ptr<DeviceWorker> worker;
    std::unique_ptr<UpgradeFlow> flow;
    // The part of each entered state's object name before the first colon, in order of entry: a
    // name of the form "B2: text" is kept as "B2".
    QStringList entered;

    // The one active state, or null while the configuration is empty, as before the machine has
    // started, or holds several states. The waiting macros can thus poll it at any moment.
    QState *active() const
    {
        const QSet<QAbstractState *> states = flow->configuration();
        return states.size() == 1 ? qobject_cast<QState *>(*states.begin()) : nullptr;
    }

    // Stops the worker's thread, after which its state may be read.
    void stopWorker()
    {
        worker->requestStop();
        QVERIFY(worker->wait(60000));
    }

    void startWith(const QString &configuration)
    {
        // The device is chosen before the worker exists, so that its first look already finds this
        // configuration.
        QCOMPARE(setupPreparedConfig(*runner, configuration), 0);
        worker = std::make_unique<DeviceWorker>(*runner, QStringLiteral(CARRIED_FIRMWARE_BIN),
                                                files->filePath("uploaded_FW.bin"));
        // The intervals are set while the thread is not yet running; it reads them without a lock
        // once it is.
        worker->noDeviceIntervalMs = 50;
        worker->connectedIntervalMs = 50;
        flow = std::make_unique<UpgradeFlow>(worker.get(), 140, QStringLiteral("2.4.1"));
        // Connected before the flow starts, otherwise the entry into B1 would be missing from the
        // expected roads.
        for (Step step : {Step::B1, Step::B2, Step::B3, Step::B4, Step::B5, Step::B6, Step::B7,
                          Step::B8, Step::B9, Step::B10, Step::B11}) {
            QState *s = flow->state(step);
            connect(s, &QState::entered, this,
                    [this, s] { entered << s->objectName().section(QLatin1Char(':'), 0, 0); });
        }
        // The worker starts only when the machine runs, so none of its signals can come before
        // there is an active state to take them.
        connect(
            flow.get(), &QStateMachine::started, worker.get(), [this] { worker->start(); },
            Qt::DirectConnection);
        flow->start();
    }

private slots:
    void initTestCase()
    {
#ifdef Q_OS_WIN
        QSKIP("the worker and the flow against the simulated device: the simulator is a bash "
              "script, and Wine has no Windows bash on PATH to run it");
#endif
    }
    void init()
    {
        state = std::make_unique<QTemporaryDir>();
        files = std::make_unique<QTemporaryDir>();
        // Set before any tool run: the simulator's processes inherit the environment and keep
        // their state in this test's folder.
        qputenv("VELMORA_SIMULATOR_STATE", state->path().toUtf8());
        runner.emplace();
        setupSimulator(*runner, true);
        entered.clear();
    }
    void cleanup()
    {
        // Also runs after a test that failed early, when flow or worker may still be null. A
        // worker the test has already stopped is merely finished, and the wait returns at once.
        if (flow)
            flow->stop();
        if (worker) {
            worker->requestStop();
            QVERIFY(worker->wait(60000));
        }
        flow.reset();
        worker.reset();
        runner.reset();
    }

    void wholeUpgrade()
    {
        startWith(QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B2), 30000);
        QCOMPARE(flow->device().FW_revision, QStringLiteral("2.3.0"));
        flow->do_download();
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B6), 90000);
        QCOMPARE(entered, (QStringList{"B1", "B2", "B3", "B5", "B4", "B6"}));
        QCOMPARE(flow->device().FW_revision, QStringLiteral("2.4.1"));
    }

    // Here the read-back comes first: B4 directly after B1, without a download. The difference
    // leads to B7, from which do_download() takes the same road as from B2.
    void readBackDiffersThenUpgrade()
    {
        startWith(QStringLiteral("flash_differs"));
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B7), 30000);
        QCOMPARE(entered, (QStringList{"B1", "B4", "B7"}));
        flow->do_download();
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B6), 90000);
        QCOMPARE(entered, (QStringList{"B1", "B4", "B7", "B3", "B5", "B4", "B6"}));
    }

    // Another device, already up to date, takes the written one's place while it restarts: it is
    // neither read back nor reported "Done"; the window says that the upgrade is not verified.
    void deviceSwappedAfterTheDownload()
    {
        startWith(QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B2), 30000);
        // On the worker thread, before it looks for the device again.
        connect(
            worker.get(), &DeviceWorker::sig_FwDownloaded, worker.get(),
            [this] { setupPreparedConfig(*runner, QStringLiteral("up_to_date")); },
            Qt::DirectConnection);
        QSignalSpy notBack(flow.get(), &UpgradeFlow::sig_DeviceNotBack);
        flow->do_download();
        QTRY_COMPARE_WITH_TIMEOUT(notBack.count(), 1, 90000);
        QCOMPARE(entered, (QStringList{"B1", "B2", "B3", "B5", "B10"}));
        // At an interval of 50 ms this leaves room for several more looks at the new device, which
        // must not move the flow out of B10.
        QTest::qWait(500);
        QCOMPARE(active(), flow->state(Step::B10));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
        // The flow still describes the device it wrote, with the revision read before the
        // download, and not the one that took its place.
        QCOMPARE(flow->device().FW_revision, QStringLiteral("2.3.0"));
        // The worker's own device, read once its thread has stopped.
        stopWorker();
        QCOMPARE(worker->currentSerial(), QStringLiteral("335A36863335"));
    }

    // The tool fails part-way through the image: the user is told, and offered the upgrade again
    // on the same device, without the device being read again.
    void failedDownloadIsOfferedAgain()
    {
        startWith(QStringLiteral("download_fails"));
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B2), 30000);
        QSignalSpy failed(flow.get(), &UpgradeFlow::sig_DownloadFailed);
        flow->do_download();
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B11), 90000);
        QCOMPARE(entered, (QStringList{"B1", "B2", "B3", "B11"}));
        QCOMPARE(failed.count(), 1);
        // Time for the worker to look again at the device that is still connected; that must not
        // count as a new connection and leave B11.
        QTest::qWait(300);
        QCOMPARE(active(), flow->state(Step::B11));
        stopWorker();
        QVERIFY(!worker->currentSerial().isEmpty());
    }

    // Not every row is a refusal: without an information block the flow ends in B2, where the
    // upgrade is offered, and an up-to-date device ends in B6.
    void refusedDevices_data()
    {
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("final");
        QTest::newRow("blank OTP") << "blank_otp"
                                   << "B9";
        QTest::newRow("other product") << "other_product"
                                       << "B8";
        QTest::newRow("unknown product type") << "unknown_type"
                                              << "B8";
        QTest::newRow("no information block") << "no_fw_info"
                                              << "B2";
        QTest::newRow("up to date") << "up_to_date"
                                    << "B6";
    }
    void refusedDevices()
    {
        QFETCH(QString, configuration);
        QFETCH(QString, final);
        startWith(configuration);
        // last() must not be called on an empty list, and the list is empty until the machine has
        // entered its first state.
        QTRY_VERIFY_WITH_TIMEOUT(!entered.isEmpty() && entered.last() == final, 30000);
        // Clicking in a refused state starts nothing.
        if (final == "B8") {
            flow->do_download();
            QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
        }
    }
};

UPGRADER_TEST_MAIN(TestUpgradeRoad)
#include "tst_upgraderoad.moc"
