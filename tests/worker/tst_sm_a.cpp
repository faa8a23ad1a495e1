#include "common/announceddevices.h"
#include "common/fakedevicefolder.h"
#include "common/faketooltable.h"
#include "common/logcapture.h"
#include "common/testmain.h"
#include "common/threadsignalspy.h"

#include "dfu/dfurunner.h"
#include "worker/deviceworker.h"
#include "worker/workersignallog.h"

#include <QObject>
#include <QProcess>
#include <mutex>

#include <atomic>
#include <memory>
#include <optional>

namespace {

const QString carriedImage = QStringLiteral(CARRIED_FIRMWARE_BIN);

QByteArray listing(const QStringList &serials, int alternateSettings = 4)
{
    return fakeListing(serials, alternateSettings);
}

// Records the worker's signals by name, in the order the worker thread emits them.
class Recorder
{
public:
    explicit Recorder(DeviceWorker &worker)
    {
        const auto add = [&](auto signal, const char *name) {
            QObject::connect(
                &worker, signal, &worker, [this, name] { record(QLatin1String(name)); },
                Qt::DirectConnection);
        };
        add(&DeviceWorker::sig_A0_entered, "A0");
        add(&DeviceWorker::sig_A1_entered, "A1");
        add(&DeviceWorker::sig_A2_entered, "A2");
        add(&DeviceWorker::sig_A4_entered, "A4");
        add(&DeviceWorker::sig_A7_entered, "A7");
        add(&DeviceWorker::sig_NoDevConn, "NoDevConn");
        add(&DeviceWorker::sig_DevConn, "DevConn");
        add(&DeviceWorker::sig_scanning, "scanning");
        add(&DeviceWorker::sig_readingInfo, "readingInfo");
        add(&DeviceWorker::sig_FwDownloading, "FwDownloading");
        add(&DeviceWorker::sig_FwDownloaded, "FwDownloaded");
        add(&DeviceWorker::sig_FwUploading, "FwUploading");
        add(&DeviceWorker::sig_FwUploadedDiffers, "FwUploadedDiffers");
        add(&DeviceWorker::sig_FwUploadedMatches, "FwUploadedMatches");
        QObject::connect(
            &worker, &DeviceWorker::sig_DeviceError, &worker,
            [this](const QString &) { record(QStringLiteral("DeviceError")); },
            Qt::DirectConnection);
        // The request must already be cleared when the download or verification starts.
        QObject::connect(
            &worker, &DeviceWorker::sig_A5_entered, &worker,
            [this, &worker] { record(requestName(worker.pendingRequest(), "A5")); },
            Qt::DirectConnection);
        QObject::connect(
            &worker, &DeviceWorker::sig_A6_entered, &worker,
            [this, &worker] { record(requestName(worker.pendingRequest(), "A6")); },
            Qt::DirectConnection);
    }

    QStringList names() const
    {
        const std::lock_guard<std::mutex> locker(mutex);
        // A deep copy: a shared one would leave the list's reference count to Qt's code, which
        // ThreadSanitizer cannot see, while the worker appends.
        QStringList copy;
        for (const QString &name : recorded)
            copy << QString(name.constData(), name.size());
        return copy;
    }
    int count(const QString &name) const { return names().count(name); }
    void clear()
    {
        const std::lock_guard<std::mutex> locker(mutex);
        recorded.clear();
    }

private:
    static QString requestName(WorkerRequest request, const char *state)
    {
        return QLatin1String(state) + (request == WorkerRequest::None
                                           ? QStringLiteral("(request None)")
                                           : QStringLiteral("(request pending)"));
    }
    void record(const QString &name)
    {
        const std::lock_guard<std::mutex> locker(mutex);
        recorded << name;
    }

    mutable std::mutex mutex;
    QStringList recorded;
};

} // namespace

class TestSmA : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDeviceFolder> device;
    // Runs the fake tool; afresh for every test function.
    std::optional<DfuRunner> runner;
    // What the newest worker announced.
    std::unique_ptr<AnnouncedDevices> announced;

    void put(const QString &name, const QByteArray &data) { device->put(name, data); }
    void build(const QStringList &arguments) { device->build(arguments); }
    QStringList calls(const QString &kind) const { return device->calls(kind); }
    std::unique_ptr<DeviceWorker> worker()
    {
        auto smA = std::make_unique<DeviceWorker>(*runner, carriedImage,
                                                  device->filePath("uploaded_FW.bin"));
        smA->noDeviceIntervalMs = 20;
        smA->connectedIntervalMs = 20;
        announced = std::make_unique<AnnouncedDevices>(*smA);
        return smA;
    }
    static void stop(DeviceWorker &smA)
    {
        smA.requestStop();
        QVERIFY(smA.wait(10000));
    }

private slots:
    void init()
    {
        device = std::make_unique<FakeDeviceFolder>();
        QVERIFY(device->isValid());
        runner.emplace(tableRunning(FakeDeviceFolder::programPath()));
        device->buildK20();
    }
    void cleanup() { runner.reset(); }

    // Runs first: the first scan of the process starts at once.
    void startWithoutDevice()
    {
        auto smA = worker();
        smA->noDeviceIntervalMs = 300;
        Recorder recorder(*smA);
        smA->start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count("A2") >= 2, 5000);
        stop(*smA);
        const QStringList round = {"A0", "A1", "NoDevConn", "A2", "scanning"};
        QCOMPARE(recorder.names().mid(0, 10), round + round);
        QCOMPARE(recorder.count("readingInfo"), 0);
    }

    void deviceIsReadOnce()
    {
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        Recorder recorder(*smA);
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        // Connected: the worker keeps listing, but never reads the same device again.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count("A4") >= 4, 10000);
        stop(*smA);

        const QStringList names = recorder.names();
        const int reading = names.indexOf("readingInfo");
        QVERIFY(reading > 0);
        QCOMPARE(names.mid(reading - 1, 5),
                 (QStringList{"scanning", "readingInfo", "NoDevConn", "DevConn", "A4"}));
        QCOMPARE(recorder.count("readingInfo"), 1);
        QCOMPARE(calls("otp").size(), 1);
        QCOMPARE(recorder.count("DevConn"), 1);
        QCOMPARE(smA->currentSerial(), QStringLiteral("3574364C3034"));
        // The record reaches the GUI thread queued, after the signal itself.
        QTRY_COMPARE(announced->last().info.FW_revision, QStringLiteral("2.3.0"));
        QVERIFY(announced->last().info.valid);
        QCOMPARE(int(announced->last().info.device_type), 140);
    }

    void downloadRequestIsActedOnAfterThePause()
    {
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        smA->connectedIntervalMs = 200;
        Recorder recorder(*smA);
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        ThreadSignalSpy downloaded(smA.get(), &DeviceWorker::sig_FwDownloaded);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        // Made for the device the GUI thread was told of.
        QTRY_VERIFY(announced->connection() != 0);
        smA->setRequest(WorkerRequest::Download, announced->connection());
        QTRY_COMPARE_WITH_TIMEOUT(downloaded.count(), 1, 10000);
        // After a download the serial is forgotten, so the device is read again.
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 10000);
        stop(*smA);

        const QStringList names = recorder.names();
        const int a5 = names.indexOf("A5(request None)");
        QVERIFY2(a5 > 0, qPrintable(names.join(' ')));
        QCOMPARE(names.at(a5 - 1), QStringLiteral("A4"));
        QCOMPARE(names.mid(a5, 4),
                 (QStringList{"A5(request None)", "FwDownloading", "FwDownloaded", "A0"}));
        QVERIFY(!names.contains("A5(request pending)"));
        QCOMPARE(smA->pendingRequest(), WorkerRequest::None);
        QCOMPARE(calls("download").size(), 1);
        QVERIFY(calls("download").first().endsWith("-s 0x08000000:leave -D " + carriedImage));
        // The reading, the identity check right before the download, the reading afterwards.
        QCOMPARE(calls("otp").size(), 3);
        QTRY_COMPARE(announced->last().info.FW_revision, QStringLiteral("2.4.1"));
    }

    void verification_data()
    {
        QTest::addColumn<bool>("upToDate");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("matches") << true << "FwUploadedMatches";
        QTest::newRow("differs") << false << "FwUploadedDiffers";
    }
    void verification()
    {
        QFETCH(bool, upToDate);
        QFETCH(QString, outcome);
        if (upToDate)
            build({"--bin", device->filePath("flash.bin")});
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        Recorder recorder(*smA);
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        LogCapture log;
        QTRY_VERIFY(announced->connection() != 0);
        smA->setRequest(WorkerRequest::UploadVerify, announced->connection());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(outcome), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder.names().mid(recorder.names().indexOf(outcome)).contains("A4"), 10000);
        stop(*smA);
        const QStringList names = recorder.names();
        const int a6 = names.indexOf("A6(request None)");
        QCOMPARE(names.mid(a6, 3), (QStringList{"A6(request None)", "FwUploading", outcome}));
        // The device stays known: back to scanning, not read again.
        QCOMPARE(names.at(names.indexOf(outcome) + 1), QStringLiteral("A2"));
        QCOMPARE(recorder.count("readingInfo"), 1);
        QVERIFY(log.texts("debug").contains(upToDate ? "Uploaded FW matches"
                                                     : "Uploaded FW does not match"));
        QVERIFY(calls("flash").last().contains("-s 0x08000000:403300 -U"));
    }

    void unclearListingsAreNoDevice_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("failing");
        QTest::newRow("two devices") << listing({"3574364C3034", "335A36863335"}) << false;
        QTest::newRow("three alternate settings") << listing({"3574364C3034"}, 3) << false;
        QTest::newRow("listing fails") << listing({"3574364C3034"}) << true;
    }
    void unclearListingsAreNoDevice()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, failing);
        put("list.txt", list);
        if (failing)
            put("fail-list", "");
        auto smA = worker();
        Recorder recorder(*smA);
        smA->start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count("NoDevConn") >= 4, 10000);
        stop(*smA);
        QCOMPARE(recorder.count("readingInfo"), 0);
        QCOMPARE(recorder.count("A4"), 0);
        QVERIFY(calls("otp").isEmpty());
    }

    void unreadableDeviceIsLeftAloneUntilRemoved()
    {
        put("list.txt", listing({"3574364C3034"}));
        put("fail-otp", "dfu-util: Error during upload\n");
        auto smA = worker();
        Recorder recorder(*smA);
        ThreadSignalSpy errors(smA.get(), &DeviceWorker::sig_DeviceError);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(calls("list").size() >= 4, 10000);
        QCOMPARE(recorder.count("readingInfo"), 1);
        QCOMPARE(recorder.count("DevConn"), 0);
        QFile::remove(device->filePath("list.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder.names().mid(recorder.names().indexOf("A7")).contains("A0"), 10000);
        stop(*smA);
        const QStringList names = recorder.names();
        const int a7 = names.indexOf("A7");
        QCOMPARE(names.mid(a7 - 1, 4), (QStringList{"DeviceError", "A7", "scanning", "A0"}));
        QCOMPARE(errors.first().first().toString(),
                 QStringLiteral("dfu-util: Error during upload\n"));
        QCOMPARE(recorder.count("A7"), 1);
    }

    void stopIsHonouredWhileAnUnreadableDeviceStays()
    {
        put("list.txt", listing({"3574364C3034"}));
        put("fail-otp", "");
        auto smA = worker();
        ThreadSignalSpy errors(smA.get(), &DeviceWorker::sig_DeviceError);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
        stop(*smA);
        QVERIFY(smA->isFinished());
    }

    // The device changes in the pause right before the worker acts on a request: the check right
    // before acting sees it, drops the request (once, naming the request and the device it was
    // made for) and starts the search again.
    void deviceChangedRightBeforeActing_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<QStringList>("listedThen");
        QTest::addColumn<QString>("dropped");
        // Another product with the same serial: some boot loaders report one fixed serial on
        // every chip, so only the identity area tells the devices apart.
        QTest::addColumn<bool>("otherIdentity");
        const QString a = QStringLiteral("3574364C3034");
        const QString b = QStringLiteral("335A36863335");
        QTest::newRow("download, device swapped") << int(WorkerRequest::Download) << QStringList{b}
                                                  << "Dropped the download request" << false;
        QTest::newRow("download, device gone") << int(WorkerRequest::Download) << QStringList{}
                                               << "Dropped the download request" << false;
        QTest::newRow("download, second device added")
            << int(WorkerRequest::Download) << QStringList{a, b} << "Dropped the download request"
            << false;
        QTest::newRow("download, same serial, other product")
            << int(WorkerRequest::Download) << QStringList{a} << "Dropped the download request"
            << true;
        QTest::newRow("verification, device swapped")
            << int(WorkerRequest::UploadVerify) << QStringList{b}
            << "Dropped the verification request" << false;
        QTest::newRow("verification, same serial, other product")
            << int(WorkerRequest::UploadVerify) << QStringList{a}
            << "Dropped the verification request" << true;
    }
    void deviceChangedRightBeforeActing()
    {
        QFETCH(int, request);
        QFETCH(QStringList, listedThen);
        QFETCH(QString, dropped);
        QFETCH(bool, otherIdentity);
        build({"--otp", device->filePath("other-otp.bin"), "--otp-type", "3"});
        QFile otherOtp(device->filePath("other-otp.bin"));
        QVERIFY(otherOtp.open(QIODevice::ReadOnly));
        const QByteArray otherArea = otherOtp.readAll();
        const QString otpPath = device->filePath("otp.bin");
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        smA->connectedIntervalMs = 300;
        Recorder recorder(*smA);
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        std::atomic<quint64> armedFor{0};
        const QString listPath = device->filePath("list.txt");
        const QByteArray changed = listing(listedThen);
        // At the start of the pause that ends in acting: ask, then change the device.
        connect(
            smA.get(), &DeviceWorker::sig_A4_entered, smA.get(),
            [&, request] {
                const quint64 connection = armedFor.exchange(0);
                if (connection == 0)
                    return;
                smA->setRequest(WorkerRequest(request), connection);
                QFile file(listPath);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(changed);
                QFile otp(otpPath);
                if (otherIdentity && otp.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    otp.write(otherArea);
            },
            Qt::DirectConnection);
        LogCapture log;
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY(announced->connection() != 0);
        armedFor = announced->connection();
        QTRY_COMPARE_WITH_TIMEOUT(log.texts("info").filter(dropped).size(), 1, 10000);
        QVERIFY2(log.texts("info").filter(dropped).first().contains("3574364C3034"),
                 qPrintable(log.texts("info").filter(dropped).first()));
        // The search starts again: the worker forgets the device and lists afresh.
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder.names().indexOf("A0", recorder.names().indexOf("DevConn")) > 0, 10000);
        // The other product is read and announced as a new device, for the flow to judge.
        if (otherIdentity)
            QTRY_COMPARE_WITH_TIMEOUT(int(announced->last().info.device_type), 3, 10000);
        stop(*smA);
        QCOMPARE(smA->pendingRequest(), WorkerRequest::None);
        QVERIFY(calls("download").isEmpty());
        QVERIFY(calls("flash").filter("0x08000000:403300").isEmpty());
        QCOMPARE(recorder.count("FwDownloading") + recorder.count("FwUploading"), 0);
        QCOMPARE(log.texts("info").filter("Dropped").size(), 1);
    }

    // A request made for one device is never carried out on the next one, whatever happens in
    // between: here it is made while no device is connected (the A key and a click), then another
    // product is plugged in.
    void requestWithoutDeviceIsDropped()
    {
        auto smA = worker();
        Recorder recorder(*smA);
        LogCapture log;
        smA->start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count("A2") >= 1, 10000);
        smA->setRequest(WorkerRequest::Download, announced->connection());
        build({"--otp", device->filePath("otp.bin"), "--otp-type", "3"});
        put("list.txt", listing({"3574364C3034"}));
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count("A4") >= 3, 10000);
        stop(*smA);
        QVERIFY(calls("download").isEmpty());
        // Dropped as the worker forgets its (absent) device, or as the new one is judged.
        const QStringList drops = log.texts("info").filter("Dropped");
        QCOMPARE(drops.size(), 1);
        QVERIFY2(drops.first().startsWith("Dropped the download request"),
                 qPrintable(drops.first()));
    }

    // The request of one device, still pending when another device replaces it between two
    // listings, is dropped as the new device is read.
    void requestForReplacedDeviceIsDropped()
    {
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        smA->connectedIntervalMs = 300;
        Recorder recorder(*smA);
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        LogCapture log;
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY(announced->connection() != 0);
        const quint64 first = announced->connection();
        put("list.txt", listing({"335A36863335"}));
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 10000);
        // Too late: the flow still asks for the first device.
        smA->setRequest(WorkerRequest::Download, first);
        QTRY_VERIFY_WITH_TIMEOUT(
            !log.texts("info").filter("Dropped the download request").isEmpty(), 10000);
        stop(*smA);
        QVERIFY(calls("download").isEmpty());
    }

    void stopDuringThePauseWinsOverARequest()
    {
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        smA->connectedIntervalMs = 300;
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        std::atomic<quint64> armedFor{0};
        connect(
            smA.get(), &DeviceWorker::sig_A4_entered, smA.get(),
            [&] {
                const quint64 connection = armedFor.exchange(0);
                if (connection == 0)
                    return;
                smA->setRequest(WorkerRequest::Download, connection);
                smA->requestStop();
            },
            Qt::DirectConnection);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY(announced->connection() != 0);
        armedFor = announced->connection();
        QVERIFY(smA->wait(10000));
        QVERIFY(calls("download").isEmpty());
    }

    // A stop ends each of the worker's pauses at once, not when the pause is over: the program
    // waits only a second for the worker before it ends its tool by force.
    void stopEndsAPauseAtOnce_data()
    {
        QTest::addColumn<QString>("pauseIn");
        // The worker's last signal before the pause.
        QTest::addColumn<QString>("last");
        QTest::newRow("no device") << "A1"
                                   << "NoDevConn";
        QTest::newRow("connected") << "A4"
                                   << "A4";
        QTest::newRow("unreadable device") << "A7"
                                           << "scanning";
    }
    void stopEndsAPauseAtOnce()
    {
        QFETCH(QString, pauseIn);
        QFETCH(QString, last);
        if (pauseIn == "A1") {
            // The very first pass of the process through A1 skips its pause: make sure it is over.
            auto first = worker();
            Recorder recorder(*first);
            first->start();
            QTRY_VERIFY_WITH_TIMEOUT(recorder.count("A2") >= 1, 10000);
            stop(*first);
        }
        auto smA = worker();
        if (pauseIn == "A1") {
            smA->noDeviceIntervalMs = 600000;
        } else {
            put("list.txt", listing({"3574364C3034"}));
            smA->connectedIntervalMs = 600000;
        }
        if (pauseIn == "A7")
            put("fail-otp", "");
        Recorder recorder(*smA);
        smA->start();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.count(pauseIn) >= 1 && recorder.names().last() == last,
                                 10000);
        smA->requestStop();
        QVERIFY2(smA->wait(10000), qPrintable(recorder.names().join(' ')));
        QCOMPARE(recorder.names().last(), last);
    }

    // A new serial between two listings: nothing of the earlier device is kept for the new one,
    // here a device whose flash holds no information block.
    void newDeviceStartsFromAnEmptyRecord()
    {
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_COMPARE(announced->last().info.FW_revision, QStringLiteral("2.3.0"));
        put("flash.bin", QByteArray(4096, char(0xFF)));
        put("list.txt", listing({"335A36863335"}));
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 10000);
        QTRY_COMPARE(announced->last().serial, QStringLiteral("335A36863335"));
        stop(*smA);
        QCOMPARE(announced->last().info.FW_revision, QString());
        QVERIFY(!announced->last().info.fw.valid);
    }

    // A download that fails before the image is written is told and the device stays; an error
    // after the image was written (the chip resets before answering the leave) is not a failure.
    void downloadOutcome_data()
    {
        QTest::addColumn<QByteArray>("toolOutput");
        QTest::addColumn<bool>("written");
        QTest::newRow("fails part-way") << QByteArray("Download\t[=====     ]  40%\n") << false;
        QTest::newRow("error after the image was written")
            << QByteArray("Download done.\nFile downloaded successfully\n") << true;
    }
    void downloadOutcome()
    {
        QFETCH(QByteArray, toolOutput);
        QFETCH(bool, written);
        put("list.txt", listing({"3574364C3034"}));
        put("fail-download", toolOutput);
        put("err-download", "dfu-util: Error during download get_status\n");
        auto smA = worker();
        Recorder recorder(*smA);
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        ThreadSignalSpy failed(smA.get(), &DeviceWorker::sig_FwDownloadFailed);
        ThreadSignalSpy downloaded(smA.get(), &DeviceWorker::sig_FwDownloaded);
        LogCapture log;
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY(announced->connection() != 0);
        smA->setRequest(WorkerRequest::Download, announced->connection());
        QTRY_COMPARE_WITH_TIMEOUT(failed.count() + downloaded.count(), 1, 10000);
        // A download that broke off may have written part of the image: the log must not say
        // that nothing was written.
        const QStringList failedLines = log.texts("info").filter("Download failed");
        QCOMPARE(failedLines, written ? QStringList()
                                      : QStringList{"Download failed, the firmware was not "
                                                    "written completely"});
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder.names().mid(recorder.names().lastIndexOf("FwDownloading")).count("A4") >= 2,
            10000);
        stop(*smA);
        QCOMPARE(downloaded.count(), written ? 1 : 0);
        QCOMPARE(failed.count(), written ? 0 : 1);
        if (!written) {
            QCOMPARE(failed.first().first().toString(),
                     QStringLiteral("dfu-util: Error during download get_status\n"));
            // Kept, not read again: offered again as it is.
            QCOMPARE(recorder.count("readingInfo"), 1);
            QCOMPARE(smA->currentSerial(), QStringLiteral("3574364C3034"));
        } else {
            QCOMPARE(recorder.count("readingInfo"), 2);
        }
    }

    // The device that comes back after a download is the written one only when its identity
    // area is the written device's too: another product with the same serial is not.
    void writtenDeviceIsKnownByItsIdentity_data()
    {
        QTest::addColumn<bool>("otherProductBack");
        QTest::newRow("the written device comes back") << false;
        QTest::newRow("same serial, other product comes back") << true;
    }
    void writtenDeviceIsKnownByItsIdentity()
    {
        QFETCH(bool, otherProductBack);
        build({"--otp", device->filePath("other-otp.bin"), "--otp-type", "3"});
        QFile otherOtp(device->filePath("other-otp.bin"));
        QVERIFY(otherOtp.open(QIODevice::ReadOnly));
        const QByteArray otherArea = otherOtp.readAll();
        const QString otpPath = device->filePath("otp.bin");
        put("list.txt", listing({"3574364C3034"}));
        auto smA = worker();
        ThreadSignalSpy connected(smA.get(), &DeviceWorker::sig_DevConn);
        // While the image is written, the device on the desk is replaced.
        connect(
            smA.get(), &DeviceWorker::sig_FwDownloading, smA.get(),
            [&] {
                QFile otp(otpPath);
                if (otherProductBack && otp.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    otp.write(otherArea);
            },
            Qt::DirectConnection);
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY(announced->connection() != 0);
        QVERIFY(!announced->last().written);
        smA->setRequest(WorkerRequest::Download, announced->connection());
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(announced->count(), 2, 10000);
        stop(*smA);
        QCOMPARE(announced->last().written, !otherProductBack);
        QCOMPARE(int(announced->last().info.device_type), otherProductBack ? 3 : 140);
        QCOMPARE(smA->writeOutcome(), WriteOutcome::Written);
    }

    // Only the very bytes the program carries are written, and the read-back is compared with
    // them: a work copy changed behind the program's back is never written, nor taken as the
    // truth.
    void changedWorkCopyIsNeverWritten()
    {
        QFile carriedFile(carriedImage);
        QVERIFY(carriedFile.open(QIODevice::ReadOnly));
        const QByteArray carried = carriedFile.readAll();
        const QString workCopy = device->filePath("firmware.bin");
        put("firmware.bin", carried);
        put("list.txt", listing({"3574364C3034"}));
        DeviceWorker smA(*runner, workCopy, device->filePath("uploaded_FW.bin"), carried);
        smA.connectedIntervalMs = 20;
        smA.noDeviceIntervalMs = 20;
        AnnouncedDevices devices(smA);
        ThreadSignalSpy connected(&smA, &DeviceWorker::sig_DevConn);
        ThreadSignalSpy changed(&smA, &DeviceWorker::sig_ImageChanged);
        LogCapture log;
        smA.start();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        QTRY_VERIFY(devices.connection() != 0);
        QByteArray altered = carried;
        altered[1000] = char(~altered.at(1000));
        put("firmware.bin", altered);
        smA.setRequest(WorkerRequest::Download, devices.connection());
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        QCOMPARE(changed.first().first().toString(), workCopy);
        const QStringList warnings = log.texts("warning").filter(workCopy);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains("nothing was written"), qPrintable(warnings.first()));
        // A device that holds the altered copy is not taken to hold the carried firmware.
        device->put("flash.bin", altered);
        ThreadSignalSpy differs(&smA, &DeviceWorker::sig_FwUploadedDiffers);
        smA.setRequest(WorkerRequest::UploadVerify, devices.connection());
        QTRY_COMPARE_WITH_TIMEOUT(differs.count(), 1, 10000);
        stop(smA);
        QVERIFY(calls("download").isEmpty());
        QCOMPARE(smA.writeOutcome(), WriteOutcome::NoWrite);
    }

    // What the tool says on standard error about a device it sees but cannot use.
    void deviceProblems_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("errFile");
        QTest::addColumn<QByteArray>("errText");
        QTest::addColumn<int>("problem");
        QTest::newRow("no permission")
            << QByteArray("dfu-util 0.11\n\n") << "err-list"
            << QByteArray("dfu-util: Cannot open DFU device 0483:df11 found on devnum 7 "
                          "(LIBUSB_ERROR_ACCESS)\n")
            << int(DeviceProblem::AccessDenied);
        QTest::newRow("two devices") << listing({"3574364C3034", "335A36863335"}) << "err-list"
                                     << QByteArray() << int(DeviceProblem::MultipleDevices);
        QTest::newRow("held by another program")
            << listing({"3574364C3034"}) << "fail-otp"
            << QByteArray("dfu-util: Cannot claim interface - LIBUSB_ERROR_BUSY\n")
            << int(DeviceProblem::Busy);
        QTest::newRow("read fails")
            << listing({"3574364C3034"}) << "fail-otp"
            << QByteArray("dfu-util: Error during upload\n") << int(DeviceProblem::ReadFailed);
        QTest::newRow("serial not hexadecimal")
            << listing({"UNKNOWN"}) << "err-list" << QByteArray()
            << int(DeviceProblem::UnusableSerial);
        QTest::newRow("temporary folder full")
            << listing({"3574364C3034"}) << "fail-otp"
            << QByteArray(
                   "dfu-util: Could not write 512 bytes to file 4: No space left on device\n")
            << int(DeviceProblem::NoSpaceForFile);
    }
    void deviceProblems()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, errFile);
        QFETCH(QByteArray, errText);
        QFETCH(int, problem);
        put("list.txt", list);
        put(errFile, errText);
        if (errFile == "fail-otp")
            put("err-otp", errText);
        auto smA = worker();
        ThreadSignalSpy problems(smA.get(), &DeviceWorker::sig_DeviceProblem);
        LogCapture log;
        smA->start();
        QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(calls("list").size() >= 4, 10000);
        QCOMPARE(problems.first().first().toInt(), problem);
        // Told once, not on every listing.
        QCOMPARE(problems.count(), 1);
        QCOMPARE(log.texts("info").filter("Device seen but not usable").size(), 1);
        // A device line without a usable serial is logged as the listing gave it, once.
        QCOMPARE(log.texts("debug").filter("Found DFU").size(),
                 problem == int(DeviceProblem::UnusableSerial) ? 1 : 0);
        // Cleared once the tool sees no such device any more.
        QFile::remove(device->filePath("err-list"));
        QFile::remove(device->filePath("list.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 2, 10000);
        stop(*smA);
        QCOMPARE(problems.last().first().toInt(), int(DeviceProblem::None));
    }

    void debugOutputSkipsRepeats()
    {
        auto smA = worker();
        LogCapture log;
        WorkerSignalLog::attachTo(*smA);
        emit smA->sig_NoDevConn();
        emit smA->sig_scanning();
        emit smA->sig_NoDevConn();
        emit smA->sig_readingInfo();
        emit smA->sig_NoDevConn();
        emit smA->sig_DevConn(AnnouncedDevice());
        emit smA->sig_scanning();
        emit smA->sig_scanning();
        emit smA->sig_FwDownloading();
        emit smA->sig_FwDownloaded();
        emit smA->sig_FwUploading();
        emit smA->sig_FwUploadedDiffers();
        emit smA->sig_FwUploadedMatches();
        QCOMPARE(
            log.lines(),
            (QStringList{"info: SM_A: Adding connections to show debug output (state "
                         "transitions)",
                         "debug: \"SM_A: /sig_NoDevConn\"", "debug: \"SM_A: /sig_readingInfo\"",
                         "debug: \"SM_A: /sig_NoDevConn\"", "debug: \"SM_A: /sig_DevConn\"",
                         "debug: \"SM_A: /sig_scanning\"", "debug: \"SM_A: /sig_FwDownloading\"",
                         "debug: \"SM_A: /sig_FwDownloaded\"", "debug: \"SM_A: /sig_FwUploading\"",
                         "debug: \"SM_A: /sig_FwUploadedDiffers\"",
                         "debug: \"SM_A: /sig_FwUploadedMatches\""}));
    }

    void lifecycleLogLines()
    {
        LogCapture log;
        {
            auto smA = worker();
        }
        QCOMPARE(log.lines(), (QStringList{"debug: SM_A created", "debug: SM_A: Waiting in dtor"}));
    }
};

UPGRADER_TEST_MAIN(TestSmA)
#include "tst_sm_a.moc"
