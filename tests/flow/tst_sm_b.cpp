/*
 * Drives the upgrade state machine by emitting its worker's signals by hand, then compares the
 * active state, the ordered names of the signals the machine sent and the request left in the
 * worker. Qt Test calls init() first, so a test begins in B1 with no device and an empty record. A
 * device arrives through connectDevice() or reach(); the other worker signals are emitted in the
 * tests themselves. Since no worker runs, nothing takes a pending request, and a test that plays a
 * started job has to clear it with setRequest(None, 0).
 */
#include "common/logcapture.h"
#include "common/streamcapture.h"
#include "common/testmain.h"

#include "dfu/dfurunner.h"
#include "flow/guardedtransition.h"
#include "flow/upgradeflow.h"
#include "worker/deviceworker.h"

#include <QFinalState>
#include <QObject>
#include <QSignalSpy>

#include <memory>

namespace {

using Step = UpgradeFlow::Step;

// The kinds are meant relative to product 140 and revision 2.4.1, which init() gives the flow. The
// data tables carry them as int, and the tests cast them back.
enum Device
{
    BlankOtp,
    OtherProduct,
    OtherRevision,
    SameRevision
};

// Builds an equal DeviceInfo on each call for the same kind, so a test can announce one and later
// compare flow->device() with a second one through toString().
DeviceInfo deviceOf(Device kind)
{
    DeviceInfo info;
    info.valid = true;
    switch (kind) {
    case BlankOtp:
        // Here otp.valid and FW_revision stay at their defaults; only the blank mark and type 0
        // describe this device.
        info.otp.blank = true;
        info.device_type = 0;
        break;
    case OtherProduct:
        // Both the product (3, not 140) and the revision (1.0, not 2.4.1) differ. The expected
        // state is B8 and not B2, so the product has to be judged before the revision.
        info.device_type = 3;
        info.otp.valid = true;
        info.otp.product = ProductInfo(3, 0xFF, 0xFF, 0xFF);
        info.FW_revision = QStringLiteral("1.0");
        break;
    case OtherRevision:
        info.device_type = 140;
        info.otp.valid = true;
        info.otp.product = ProductInfo(140, 0xFF, 0xFF, 0xFF);
        // Same product as the flow's, so only 2.3.0 against 2.4.1 separates this kind from
        // SameRevision.
        info.FW_revision = QStringLiteral("2.3.0");
        break;
    case SameRevision:
        info.device_type = 140;
        info.otp.valid = true;
        info.otp.product = ProductInfo(140, 0xFF, 0xFF, 0xFF);
        info.FW_revision = QStringLiteral("2.4.1");
        break;
    }
    return info;
}

} // namespace

class TestSmB : public QObject
{
    Q_OBJECT

    // The worker is never started: its tool runs nothing.
    DfuRunner runner;
    // Built on the runner and used by the flow, hence declared between them: members are destroyed
    // in reverse order, so neither user outlives what it refers to.
    std::unique_ptr<DeviceWorker> worker;
    std::unique_ptr<UpgradeFlow> flow;
    // Names of the flow's signals without "sig_", in order of emission since the last clear().
    // Arguments are not kept.
    QStringList emitted;

    // Returns null unless exactly one state is active. Before the machine has started the
    // configuration is empty, so a comparison with a real state fails instead of passing by
    // chance.
    QState *active() const
    {
        const QSet<QAbstractState *> states = flow->configuration();
        return states.size() == 1 ? qobject_cast<QState *>(*states.begin()) : nullptr;
    }

    // Number of the latest announcement. It is raised before use, so the first connection is 1,
    // and 0 stays free for "no device". init() does not reset it, so numbers do not repeat between
    // tests.
    quint64 lastConnection = 0;

    // The worker announces a newly read device of that kind; written: it is the device the
    // firmware was last written into.
    void connectDevice(Device kind, bool written = false)
    {
        // A written device gets another text here than one that was not written, so the two differ
        // in more than the flag.
        emit worker->sig_DevConn(AnnouncedDevice{deviceOf(kind),
                                                 written ? QStringLiteral("3574364C3034")
                                                         : QStringLiteral("335A36863335"),
                                                 written, ++lastConnection});
        // Delivers whatever the announcement posted before the caller starts comparing.
        QCoreApplication::processEvents();
    }

    // Brings the flow from B1 into the state a device of that kind leads to.
    void reach(Device kind)
    {
        // The signals of the arrival are dropped, so the caller sees only those of its own steps.
        // The state reached is not checked here, and outside B1 a device may be ignored, as
        // ignoredSignals() shows.
        connectDevice(kind);
        emitted.clear();
    }

private slots:
    // Runs before each test function and also before each row of a data table, so rows do not
    // share a machine.
    void init()
    {
        worker = std::make_unique<DeviceWorker>(runner, QStringLiteral("image"),
                                                QStringLiteral("readback"));
        // 140 and 2.4.1 must agree with SameRevision in deviceOf(); changing one side alone turns
        // that kind into a different case.
        flow = std::make_unique<UpgradeFlow>(worker.get(), 140, QStringLiteral("2.4.1"));
        emitted.clear();
        // The lambda takes no arguments, which Qt accepts for a signal with any parameters, so one
        // helper serves signals of different signatures. The connections belong to this flow
        // object: a flow created later, as in debugOutput(), is not recorded.
        const auto record = [this](auto signal, const char *name) {
            connect(flow.get(), signal, this, [this, name] { emitted << QLatin1String(name); });
        };
        record(&UpgradeFlow::sig_UpgradeImpossible, "UpgradeImpossible");
        record(&UpgradeFlow::sig_UpgradePossible, "UpgradePossible");
        record(&UpgradeFlow::sig_DifferingRevision, "DifferingRevision");
        record(&UpgradeFlow::sig_DoDownload, "DoDownload");
        record(&UpgradeFlow::sig_UploadingVerifying, "UploadingVerifying");
        record(&UpgradeFlow::sig_FwMatches, "FwMatches");
        record(&UpgradeFlow::sig_FwDiffers, "FwDiffers");
        record(&UpgradeFlow::sig_DeviceConnected, "DeviceConnected");
        record(&UpgradeFlow::sig_InvalidProduct, "InvalidProduct");
        record(&UpgradeFlow::sig_Downloading, "Downloading");
        record(&UpgradeFlow::sig_DeviceRestarting, "DeviceRestarting");
        record(&UpgradeFlow::sig_DeviceNotBack, "DeviceNotBack");
        record(&UpgradeFlow::sig_DownloadFailed, "DownloadFailed");
        record(&UpgradeFlow::sig_Refused, "Refused");
        record(&UpgradeFlow::sig_WriteInterrupted, "WriteInterrupted");
        record(&UpgradeFlow::sig_CheckNotCompleted, "CheckNotCompleted");
        record(&UpgradeFlow::sig_ProgramFilesChanged, "ProgramFilesChanged");
        // The recorders are connected before the start, as entering B1 already emits
        // UpgradeImpossible. start() only schedules the start, so the next check has to run the
        // event loop until B1 is active.
        flow->start();
        QTRY_COMPARE(active(), flow->state(Step::B1));
        QCOMPARE(emitted, QStringList{"UpgradeImpossible"});
        emitted.clear();
    }
    void cleanup()
    {
        // The flow goes first because it was given a plain pointer to the worker.
        flow->stop();
        flow.reset();
        worker.reset();
    }

    void structure()
    {
        QCOMPARE(flow->objectName(), QStringLiteral("SM_B"));
        // States and names are matched by index, and both lists place B5 after B9: index 8 is B5
        // in each. A new state needs an entry at the same position in both.
        const QList<QState *> states = {
            flow->state(Step::B1),  flow->state(Step::B2),  flow->state(Step::B3),
            flow->state(Step::B4),  flow->state(Step::B6),  flow->state(Step::B7),
            flow->state(Step::B8),  flow->state(Step::B9),  flow->state(Step::B5),
            flow->state(Step::B10), flow->state(Step::B11), flow->state(Step::B12),
            flow->state(Step::B13), flow->state(Step::B14)};
        const QStringList names = {"B1: No (DFU-SE) dev. conn.",
                                   "B2: Conn. to (DFU-SE) dev. with diff. FW rev.",
                                   "B3: Upgrading FW",
                                   "B4: Uploading and verifying FW",
                                   "B6: FW in dev. matches",
                                   "B7: FW in dev. differs",
                                   "B8: Invalid (DFU-SE) dev. conn.",
                                   "B9: Conn. to (DFU-SE) dev. with Empty OTP.",
                                   "B5: Waiting for dev. after download",
                                   "B10: Dev. not back after download",
                                   "B11: Download failed",
                                   "B12: Write interrupted",
                                   "B13: Check not completed",
                                   "B14: Program files changed"};
        for (int i = 0; i < states.size(); ++i)
            QCOMPARE(states[i]->objectName(), names[i]);
        QCOMPARE(flow->initialState(), flow->state(Step::B1));
        // Without a final state the machine does not finish by itself; it runs until stop().
        QCOMPARE(flow->findChildren<QFinalState *>().size(), 0);
        // Four guarded transitions on B1, in the order of the decision.
        const QList<QAbstractTransition *> fromB1 = flow->state(Step::B1)->transitions();
        QCOMPARE(fromB1.size(), 4);
        const QList<QAbstractState *> targets = {flow->state(Step::B9), flow->state(Step::B8),
                                                 flow->state(Step::B2), flow->state(Step::B4)};
        // Qt takes the first transition of a state whose test passes, so this order is part of the
        // decision: a device that satisfied two guards would go to the earlier target.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(dynamic_cast<GuardedTransition *>(fromB1[i]));
            QCOMPARE(fromB1[i]->targetState(), targets[i]);
        }
    }

    void deviceDecision_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("signalsInOrder");
        // How often the type check prints its line during the decision. The counts follow the
        // order of the guards on B1: 0 for B9, 1 for B8, 2 for B2 and 3 for B4. Reordering the
        // guards or adding a type check changes them.
        QTest::addColumn<int>("typeLines");
        QTest::addColumn<QString>("typeLine");
        QTest::newRow("blank OTP")
            << int(BlankOtp) << "B9: Conn. to (DFU-SE) dev. with Empty OTP."
            << QStringList{"DeviceConnected", "UpgradeImpossible", "DifferingRevision", "Refused"}
            << 0 << "";
        QTest::newRow("other product")
            << int(OtherProduct) << "B8: Invalid (DFU-SE) dev. conn."
            << QStringList{"DeviceConnected", "InvalidProduct", "Refused"} << 1
            << "device_has_valid_type(140): valid 1, device_type: 3\n";
        QTest::newRow("other revision")
            << int(OtherRevision) << "B2: Conn. to (DFU-SE) dev. with diff. FW rev."
            << QStringList{"DeviceConnected", "UpgradePossible", "DifferingRevision"} << 2
            << "device_has_valid_type(140): valid 1, device_type: 140\n";
        QTest::newRow("same revision") << int(SameRevision) << "B4: Uploading and verifying FW"
                                       << QStringList{"DeviceConnected", "UploadingVerifying"} << 3
                                       << "device_has_valid_type(140): valid 1, device_type: 140\n";
    }
    void deviceDecision()
    {
        QFETCH(int, kind);
        QFETCH(QString, state);
        QFETCH(QStringList, signalsInOrder);
        QFETCH(int, typeLines);
        QFETCH(QString, typeLine);
        // Both captures must exist before the device arrives, since the decision prints and logs
        // while connectDevice() runs.
        LogCapture log;
        StdoutCapture out;
        connectDevice(Device(kind));
        const QString printed = out.text();
        QVERIFY(active());
        QCOMPARE(active()->objectName(), state);
        QCOMPARE(emitted, signalsInOrder);
        // The whole output is compared, so any extra text fails. For the blank device repeated(0)
        // gives an empty string: nothing may be printed at all.
        QCOMPARE(printed, typeLine.repeated(typeLines));
        // The copy made on leaving B1, and its log line.
        QCOMPARE(flow->device().toString(), deviceOf(Device(kind)).toString());
        QVERIFY(log.texts("info").contains("Device connected with:\n " +
                                           deviceOf(Device(kind)).toString()));
        // Only a device with the carried revision gets a request without a click, because B4
        // starts the check on its own.
        const WorkerRequest expected =
            kind == SameRevision ? WorkerRequest::UploadVerify : WorkerRequest::None;
        QCOMPARE(worker->pendingRequest(), expected);
    }

    // The whole successful road: B2, B3 while writing, B5 while the device restarts, B4 for the
    // check and B6 for the match.
    void upgradeRoad()
    {
        reach(OtherRevision);
        QCOMPARE(active(), flow->state(Step::B2));
        // No event loop runs between this call and the comparisons, so the transition and the
        // request must be complete when do_download() returns.
        flow->do_download();
        QCOMPARE(active(), flow->state(Step::B3));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::Download);
        QCOMPARE(emitted, (QStringList{"DoDownload", "Downloading"}));
        emitted.clear();
        worker->setRequest(WorkerRequest::None, 0); // as the worker does when it starts
        emit worker->sig_FwDownloaded();
        // The worker forgets the device after writing; the flow waits for it to come back.
        emit worker->sig_NoDevConn();
        // The loss of the device does not lead to B1 here, as it would from B2: after a finished
        // write it is expected, and B5 is kept.
        QCOMPARE(active(), flow->state(Step::B5));
        QCOMPARE(emitted, QStringList{"DeviceRestarting"});
        emitted.clear();
        connectDevice(SameRevision, true);
        QCOMPARE(active(), flow->state(Step::B4));
        QCOMPARE(emitted, (QStringList{"DeviceConnected", "UploadingVerifying"}));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::UploadVerify);
        emitted.clear();
        emit worker->sig_FwUploadedMatches();
        QCOMPARE(active(), flow->state(Step::B6));
        QCOMPARE(emitted, QStringList{"FwMatches"});
    }

    void verificationDiffers()
    {
        reach(SameRevision);
        emit worker->sig_FwUploadedDiffers();
        QCOMPARE(active(), flow->state(Step::B7));
        QCOMPARE(emitted, (QStringList{"UpgradePossible", "FwDiffers"}));
        emitted.clear();
        flow->do_download();
        QCOMPARE(active(), flow->state(Step::B3));
        // The UploadVerify request made in B4 was never cleared by the test, so this also shows
        // the download request taking its place.
        QCOMPARE(worker->pendingRequest(), WorkerRequest::Download);
    }

    // What the flow does with the device that shows up after a download: the written one is
    // checked, or found to differ; any other device is judged as a newly connected one.
    void deviceAfterDownload_data()
    {
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("kind");
        // True lets the restart limit run out first, so the device arrives in B10 and not in B5.
        QTest::addColumn<bool>("waitedTooLong");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("request");
        // The lines the eligibility checks print: as many as for a device connected anew.
        QTest::addColumn<int>("typeLines");
        QTest::newRow("written, carried revision")
            << true << int(SameRevision) << false << "B4" << int(WorkerRequest::UploadVerify) << 3;
        // The device was written but still reports 2.3.0, so it counts as differing at once, with
        // no read-back requested.
        QTest::newRow("written, other revision")
            << true << int(OtherRevision) << false << "B7" << int(WorkerRequest::None) << 1;
        // Never a verification, let alone "Done", for a device that was not written.
        QTest::newRow("another device, carried revision")
            << false << int(SameRevision) << false << "B10" << int(WorkerRequest::None) << 0;
        QTest::newRow("another device, blank")
            << false << int(BlankOtp) << false << "B10" << int(WorkerRequest::None) << 0;
        // From B10 a device that was not written is judged as from B1: 2.3.0 leads to B2 with two
        // type lines, the same as in deviceDecision_data().
        QTest::newRow("another device after the limit, other revision")
            << false << int(OtherRevision) << true << "B2" << int(WorkerRequest::None) << 2;
        QTest::newRow("written, back after the limit")
            << true << int(SameRevision) << true << "B4" << int(WorkerRequest::UploadVerify) << 3;
    }
    void deviceAfterDownload()
    {
        QFETCH(bool, written);
        QFETCH(int, kind);
        QFETCH(bool, waitedTooLong);
        QFETCH(QString, state);
        QFETCH(int, request);
        QFETCH(int, typeLines);
        // A short limit keeps the rows that wait it out quick. The other rows run no event loop
        // between entering B5 and the arrival, so the limit cannot pass unnoticed in between.
        flow->setRestartLimit(50);
        reach(OtherRevision);
        flow->do_download();
        // Plays the worker taking the job. Without it the old Download request could still be
        // pending when the rows that expect None are compared.
        worker->setRequest(WorkerRequest::None, 0);
        emit worker->sig_FwDownloaded();
        emit worker->sig_NoDevConn();
        QCOMPARE(active(), flow->state(Step::B5));
        if (waitedTooLong) {
            LogCapture log;
            QTRY_COMPARE(active(), flow->state(Step::B10));
            QVERIFY(emitted.contains("DeviceNotBack"));
            QVERIFY(log.texts("info").contains(
                "The device did not come back after writing: the firmware is not verified"));
        }
        emitted.clear();
        StdoutCapture out;
        connectDevice(Device(kind), written);
        QCOMPARE(out.text().count("device_has_valid_type"), typeLines);
        // Takes the part before the colon, "B10" from "B10: Dev. not back after download", so the
        // table can use short names.
        QCOMPARE(active()->objectName().section(QLatin1Char(':'), 0, 0), state);
        QCOMPARE(int(worker->pendingRequest()), request);
        if (state == "B10" && !waitedTooLong) {
            // Not taken: the window goes on showing the written device, unverified.
            QCOMPARE(emitted, QStringList{"DeviceNotBack"});
            // The device from reach() had 2.3.0. The one just connected has 2.4.1 or an empty
            // revision, so this value proves that it was not copied into the flow.
            QCOMPARE(flow->device().FW_revision, QStringLiteral("2.3.0"));
            return;
        }
        // When the arriving device is taken, DeviceConnected comes before any verdict and the
        // flow's copy is replaced.
        QCOMPARE(emitted.first(), QStringLiteral("DeviceConnected"));
        QCOMPARE(flow->device().toString(), deviceOf(Device(kind)).toString());
    }

    void restartWaitEndsOnce()
    {
        flow->setRestartLimit(50);
        reach(OtherRevision);
        flow->do_download();
        worker->setRequest(WorkerRequest::None, 0); // as the worker does when it starts
        emit worker->sig_FwDownloaded();
        QTRY_COMPARE(active(), flow->state(Step::B10));
        emit worker->sig_NoDevConn(); // nothing is connected anyway: stays
        // More than twice the limit of 50, so a wait that was started again by the signal above
        // would show up as a second DeviceNotBack.
        QTest::qWait(120);
        QCOMPARE(active(), flow->state(Step::B10));
        QCOMPARE(emitted.count("DeviceNotBack"), 1);
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
    }

    void failedDownloadIsOfferedAgain()
    {
        reach(OtherRevision);
        flow->do_download();
        worker->setRequest(WorkerRequest::None, 0);
        emitted.clear();
        emit worker->sig_FwDownloadFailed(QStringLiteral("dfu-util: Cannot claim interface"));
        QCOMPARE(active(), flow->state(Step::B11));
        QCOMPARE(emitted, (QStringList{"UpgradePossible", "DownloadFailed"}));
        // The failed write keeps the device's data, and the next do_download() works without a new
        // connection.
        QVERIFY(flow->device().valid);
        flow->do_download();
        QCOMPARE(active(), flow->state(Step::B3));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::Download);
        emit worker->sig_FwDownloadFailed(QString());
        // The device goes away after the failed write: the window keeps saying that it needs the
        // firmware again until a device is connected, which is then judged as a new one.
        emitted.clear();
        emit worker->sig_NoDevConn();
        QCOMPARE(active(), flow->state(Step::B12));
        QCOMPARE(emitted, (QStringList{"UpgradeImpossible", "WriteInterrupted"}));
        // The second do_download() left its request pending and the test did not clear it, so None
        // means that the flow withdrew it when the device went away.
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
        QVERIFY(!flow->device().valid);
        // B12 holds on to its message: a repeated loss of the device does not lead back to B1.
        emit worker->sig_NoDevConn();
        QCOMPARE(active(), flow->state(Step::B12));
        emitted.clear();
        StdoutCapture out;
        connectDevice(OtherRevision);
        QCOMPARE(active(), flow->state(Step::B2));
        QCOMPARE(emitted.first(), QStringLiteral("DeviceConnected"));
        QCOMPARE(flow->device().FW_revision, QStringLiteral("2.3.0"));
        // Two type lines, as for the same kind arriving in B1, show that the device went through
        // the full decision again.
        QCOMPARE(out.text().count("device_has_valid_type"), 2);
    }

    // The worker found the work copy of the image changed and wrote nothing: the window says
    // so for the rest of the run, whatever devices come and go, and nothing is asked again.
    void changedProgramFilesEndTheUpgrades()
    {
        reach(OtherRevision);
        flow->do_download();
        QCOMPARE(active(), flow->state(Step::B3));
        worker->setRequest(WorkerRequest::None, 0);
        emitted.clear();
        emit worker->sig_ImageChanged(QStringLiteral("/tmp/upgrade_x/firmware.bin"));
        QCoreApplication::processEvents();
        QCOMPARE(active(), flow->state(Step::B14));
        QCOMPARE(emitted, (QStringList{"UpgradeImpossible", "ProgramFilesChanged"}));
        emitted.clear();
        emit worker->sig_NoDevConn();
        connectDevice(OtherRevision);
        flow->do_download();
        QCOMPARE(active(), flow->state(Step::B14));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
        // DoDownload is emitted by the call itself in any state. That Downloading does not follow
        // shows that no write began.
        QCOMPARE(emitted, QStringList{"DoDownload"});
    }

    // A read-back that failed gives no verdict: the flow waits for the device and checks it again.
    void checkNotCompleted_data()
    {
        QTest::addColumn<ReadBackProblem>("problem");
        QTest::newRow("device not read") << ReadBackProblem::DeviceNotRead;
        QTest::newRow("no space for the file") << ReadBackProblem::NoSpaceForFile;
    }
    void checkNotCompleted()
    {
        QFETCH(ReadBackProblem, problem);
        reach(SameRevision);
        QCOMPARE(active(), flow->state(Step::B4));
        // The spy is needed beside the common record because it keeps the signal's argument, here
        // the reason for the failure.
        QSignalSpy notCompleted(flow.get(), &UpgradeFlow::sig_CheckNotCompleted);
        emit worker->sig_FwUploadFailed(problem);
        QCoreApplication::processEvents();
        QCOMPARE(active(), flow->state(Step::B13));
        // The flow says why.
        QCOMPARE(notCompleted.size(), 1);
        QCOMPARE(notCompleted.first().first().value<ReadBackProblem>(), problem);
        // UpgradeImpossible, not UpgradePossible: a check without a result does not offer another
        // write, unlike a found difference in verificationDiffers().
        QCOMPARE(emitted, (QStringList{"UpgradeImpossible", "CheckNotCompleted"}));
        QVERIFY(!emitted.contains("FwDiffers"));
        // Unplugged: the window keeps the reason.
        emit worker->sig_NoDevConn();
        QCOMPARE(active(), flow->state(Step::B13));
        emitted.clear();
        connectDevice(SameRevision);
        QCOMPARE(active(), flow->state(Step::B4));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::UploadVerify);
        emit worker->sig_FwUploadedMatches();
        QCOMPARE(active(), flow->state(Step::B6));
    }

    // Written with the service key (the A key on a device with a blank identity): the device
    // that comes back, still blank, is checked like any written device, not refused again.
    void serviceWriteIsChecked()
    {
        reach(BlankOtp);
        QCOMPARE(active(), flow->state(Step::B9));
        // B9 accepts a download although the device was refused, while B8 ignores it, as
        // noDownloadForAnotherProduct() checks.
        flow->do_download();
        QCOMPARE(active(), flow->state(Step::B3));
        worker->setRequest(WorkerRequest::None, 0);
        emit worker->sig_FwDownloaded();
        QCOMPARE(active(), flow->state(Step::B5));
        emitted.clear();
        // The contents equal those that led to B9 before; only the written flag sends the device
        // to the check instead.
        connectDevice(BlankOtp, true);
        QCOMPARE(active(), flow->state(Step::B4));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::UploadVerify);
        emit worker->sig_FwUploadedMatches();
        QCOMPARE(active(), flow->state(Step::B6));
        // Another blank device is still refused.
        emit worker->sig_NoDevConn();
        connectDevice(BlankOtp);
        QCOMPARE(active(), flow->state(Step::B9));
    }

    // Every request names the connection in which the flow's device was read.
    void requestsNameTheirDevice()
    {
        reach(OtherRevision);
        // The number handed over in AnnouncedDevice, which the flow must report unchanged while it
        // shows that device.
        const quint64 shown = flow->deviceConnection();
        QCOMPARE(shown, lastConnection);
        flow->do_download();
        QCOMPARE(worker->pendingRequest(), WorkerRequest::Download);
        // Back to no device: the pending request is dropped, and the log says so.
        LogCapture log;
        // The download is still only requested, not reported as finished, so losing the device
        // leads from B3 to B1 and not to the wait in B5.
        emit worker->sig_NoDevConn();
        QCOMPARE(active(), flow->state(Step::B1));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
        // The first count rules out a second dropped request of whatever kind; the next one checks
        // that the single line names the download.
        QCOMPARE(log.texts("info").filter("Dropped").size(), 1);
        QCOMPARE(log.texts("info").filter("Dropped the download request").size(), 1);
        QCOMPARE(flow->deviceConnection(), quint64(0));
    }

    void verificationGivenUpWhenTheDeviceIsGone()
    {
        reach(SameRevision);
        QCOMPARE(worker->pendingRequest(), WorkerRequest::UploadVerify);
        emit worker->sig_NoDevConn();
        QCOMPARE(active(), flow->state(Step::B1));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
        // A verdict that arrives after its device has gone must not move the flow out of B1 or be
        // shown as a match.
        emit worker->sig_FwUploadedMatches();
        QCOMPARE(active(), flow->state(Step::B1));
        QVERIFY(!emitted.contains("FwMatches"));
    }

    void unplugging_data()
    {
        QTest::addColumn<int>("kind");
        // SameRevision first leads to B4; this verdict then moves the flow on to B6 or B7. It is
        // empty where the device alone decides the state, and the row's name is the state to
        // leave.
        QTest::addColumn<QString>("outcome");
        QTest::newRow("B2") << int(OtherRevision) << "";
        QTest::newRow("B6") << int(SameRevision) << "matches";
        QTest::newRow("B7") << int(SameRevision) << "differs";
        QTest::newRow("B8") << int(OtherProduct) << "";
        QTest::newRow("B9") << int(BlankOtp) << "";
    }
    void unplugging()
    {
        QFETCH(int, kind);
        QFETCH(QString, outcome);
        reach(Device(kind));
        if (outcome == "matches")
            emit worker->sig_FwUploadedMatches();
        else if (outcome == "differs")
            emit worker->sig_FwUploadedDiffers();
        // Makes sure that there is a device to forget; otherwise the final check for an invalid
        // one would prove nothing.
        QVERIFY(flow->device().valid);
        emitted.clear();
        emit worker->sig_NoDevConn();
        QCOMPARE(active(), flow->state(Step::B1));
        QCOMPARE(emitted, QStringList{"UpgradeImpossible"});
        QVERIFY(!flow->device().valid);
    }

    void ignoredSignals()
    {
        // sig_NoDevConn in B1, sig_DoDownload in B1: the machine stays.
        emit worker->sig_NoDevConn();
        flow->do_download();
        QCOMPARE(active(), flow->state(Step::B1));
        QCOMPARE(emitted, QStringList{"DoDownload"});
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);

        // sig_DevConn while in B2 is not judged again.
        reach(OtherRevision);
        StdoutCapture out;
        // A kind that would lead to B4 if it were judged. The empty output shows that the guards
        // were not even evaluated, and B2 stays until the first device is gone.
        connectDevice(SameRevision);
        QCOMPARE(out.text(), QString());
        QCOMPARE(active(), flow->state(Step::B2));
        QVERIFY(emitted.isEmpty());
    }

    // A refused device never gets a download, whatever is clicked.
    void noDownloadForAnotherProduct()
    {
        reach(OtherProduct);
        for (int i = 0; i < 3; ++i)
            flow->do_download();
        QCOMPARE(active(), flow->state(Step::B8));
        QCOMPARE(worker->pendingRequest(), WorkerRequest::None);
        // Even a device that could be upgraded is not looked at in B8 until sig_NoDevConn has led
        // the flow back to B1.
        connectDevice(OtherRevision);
        QCOMPARE(active(), flow->state(Step::B8));
    }

    void debugOutput()
    {
        // The flow from init() has already entered B1. A new one is needed so that the debug
        // connections exist before its start and the first signal and entry are logged too.
        flow->stop();
        QTRY_VERIFY(!flow->isRunning());
        flow = std::make_unique<UpgradeFlow>(worker.get(), 140, QStringLiteral("2.4.1"));
        LogCapture log;
        flow->connectDebugOutput();
        flow->start();
        QTRY_VERIFY(flow->configuration().contains(flow->state(Step::B1)));
        connectDevice(BlankOtp);
        QCoreApplication::processEvents();
        // Keeps the flow's own lines: the debug ones have a quote before SM_B, the info one has
        // none. The comparison is exact, so the order counts too, with B1's signal logged before
        // the entry into B1.
        QCOMPARE(log.lines().filter(QRegularExpression("^(debug: \"SM_B|info: SM_B)")),
                 (QStringList{"info: SM_B: Add connections to show emitted signals",
                              "debug: \"SM_B: /sig_UpgradeImpossible\"",
                              "debug: \"SM_B: entered B1: No (DFU-SE) dev. conn.\"",
                              "debug: \"SM_B: /sig_DeviceConnected\"",
                              "debug: \"SM_B: /sig_UpgradeImpossible\"",
                              "debug: \"SM_B: /sig_DifferingRevision\""}));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the definition.
UPGRADER_TEST_MAIN(TestSmB)
#include "tst_sm_b.moc"
