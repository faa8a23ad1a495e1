// What the user sees when things go wrong: the window, the flow and the worker wired as start-up
// wires them, against the scripted device, for each way an attempt can end or be refused.

#include "common/fakedevicefolder.h"
#include "common/faketooltable.h"
#include "common/logcapture.h"
#include "common/testmain.h"

#include "base/platform.h"
#include "dfu/dfurunner.h"
#include "flow/upgradeflow.h"
#include "identity/productinfo.h"
#include "ui/flowpresentation.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "worker/deviceworker.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTextDocument>

#include <memory>
#include <optional>

using Step = UpgradeFlow::Step;

namespace {

const QString carriedImage = QStringLiteral(CARRIED_FIRMWARE_BIN);
const QString serialA = QStringLiteral("3574364C3034");
const QString serialB = QStringLiteral("335A36863335");

const QByteArray accessDenied = "dfu-util: Cannot open DFU device 0483:df11 found on devnum 7 "
                                "(LIBUSB_ERROR_ACCESS)\n";
const QByteArray busy = "dfu-util: Cannot claim interface - LIBUSB_ERROR_BUSY\n";

// A label whose advice names the system's own means: Windows shows its own.
QString systemLabel(const char *id)
{
    const QString label = QString::fromLatin1(id);
    return compiledPlatform() == Platform::Windows ? label + QStringLiteral("_windows") : label;
}

QString plain(const QString &text)
{
    QTextDocument document;
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    return document.toPlainText().simplified();
}

} // namespace

class TestWindowStory : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDeviceFolder> device;
    // Runs the fake tool; afresh for every test function.
    std::optional<DfuRunner> runner;
    GuiContext context;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DeviceWorker> worker;
    std::unique_ptr<UpgradeFlow> flow;

    void put(const QString &name, const QByteArray &data) { device->put(name, data); }
    void build(const QStringList &arguments) { device->build(arguments); }
    bool called(const QString &kind) const { return !device->calls(kind).isEmpty(); }
    static QByteArray listing(const QStringList &serials) { return fakeListing(serials); }

    // The label's text with its placeholders filled, as the status line shows it.
    QString expected(const char *id, const QStringList &values = {}) const
    {
        QString text = labelText(context.settings, QString::fromLatin1(id));
        for (int i = 0; i < values.size(); ++i)
            text.replace(QStringLiteral("%%1").arg(i + 1), values[i]);
        return plain(text);
    }
    QString status() const { return plain(window->statusLabel()->text()); }
    bool buttonOn() const { return window->installButton()->isEnabled(); }
    bool barShown() const { return window->progressBar()->isVisible(); }

    QState *active() const
    {
        const QSet<QAbstractState *> states = flow->configuration();
        return states.size() == 1 ? qobject_cast<QState *>(*states.begin()) : nullptr;
    }

    void start()
    {
        worker = std::make_unique<DeviceWorker>(*runner, carriedImage,
                                                device->filePath("uploaded_FW.bin"));
        worker->noDeviceIntervalMs = 20;
        worker->connectedIntervalMs = 50;
        flow = std::make_unique<UpgradeFlow>(worker.get(), 140, QStringLiteral("2.4.1"));
        flow->setRestartLimit(1500);
        connectPresentation(flow.get(), window.get());
        connect(
            flow.get(), &QStateMachine::started, worker.get(), [this] { worker->start(); },
            Qt::DirectConnection);
        flow->start();
    }
    void click()
    {
        QVERIFY(window->installButton()->isEnabled());
        QTest::mouseClick(window->installButton(), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        context.settings = loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
        context.desiredType = 140;
        context.desiredRevision = QStringLiteral("2.4.1");
    }

    void init()
    {
        device = std::make_unique<FakeDeviceFolder>();
        QVERIFY(device->isValid());
        runner.emplace(tableRunning(FakeDeviceFolder::programPath()));
        device->buildK20();
        window.reset(createMainWindow(context, nullptr, false));
        window->show();
    }

    void cleanup()
    {
        if (flow)
            flow->stop();
        if (worker) {
            worker->requestStop();
            QVERIFY(worker->wait(20000));
        }
        flow.reset();
        worker.reset();
        window.reset();
        runner.reset();
    }

    // The tool sees a device it cannot use: the window says what and how to fix it.
    void deviceThatCannotBeUsed_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("errFile");
        QTest::addColumn<QByteArray>("errText");
        QTest::addColumn<QString>("label");
        QTest::newRow("no USB permission") << QByteArray("dfu-util 0.11\n\n") << "err-list"
                                           << accessDenied << systemLabel("status_noAccess");
        QTest::newRow("held by another program")
            << listing({serialA}) << "fail-otp" << busy << "status_busy";
        QTest::newRow("two devices")
            << listing({serialA, serialB}) << "" << QByteArray() << "status_multipleDevices";
        QTest::newRow("serial not hexadecimal")
            << listing({"UNKNOWN"}) << "" << QByteArray() << "status_unusableSerial";
    }
    void deviceThatCannotBeUsed()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, errFile);
        QFETCH(QByteArray, errText);
        QFETCH(QString, label);
        put("list.txt", list);
        if (!errFile.isEmpty()) {
            put(errFile, errText);
            put(QString(errFile).replace("fail-", "err-"), errText);
        }
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected(qPrintable(label)), 10000);
        QVERIFY(!buttonOn());
        QVERIFY(!barShown());
        // Once the cause is gone, the hint for a missing device comes back.
        QFile::remove(device->filePath("list.txt"));
        QFile::remove(device->filePath("err-list"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected("status_noDev"), 10000);
    }

    // A refused device says why.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("otp");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("another product")
            << QStringList{"--otp-type", "3"} << "status_refusedOtherProduct"
            << QStringList{productShortName(3), productShortName(140)};
        QTest::newRow("blank identity")
            << QStringList{"--otp-blank"} << "status_refusedBlank" << QStringList{"N/A"};
        QTest::newRow("unusable identity")
            << QStringList{"--otp-type", "0"} << "status_refusedUnusable" << QStringList{"N/A"};
        QTest::newRow("unknown product type")
            << QStringList{"--otp-type", "77"} << "status_refusedUnknownType" << QStringList{"N/A"};
    }
    void refusals()
    {
        QFETCH(QStringList, otp);
        QFETCH(QString, label);
        QFETCH(QStringList, values);
        build(QStringList{"--otp", device->filePath("otp.bin")} + otp);
        put("list.txt", listing({serialA}));
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected(qPrintable(label), values), 10000);
        QVERIFY(!buttonOn());
        QVERIFY(!barShown());
    }

    // The tool fails before the image is written: told, and offered again on the same device.
    void failedDownload()
    {
        put("list.txt", listing({serialA}));
        put("fail-download", "Download\t[=====     ]  40%\n");
        put("err-download", "dfu-util: Error during download get_status\n");
        start();
        QTRY_VERIFY_WITH_TIMEOUT(buttonOn(), 10000);
        click();
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected("status_downloadFailed"), 10000);
        QVERIFY(buttonOn());
        QVERIFY(!barShown());
        // Trying again, now with success, goes the whole road.
        QFile::remove(device->filePath("fail-download"));
        QFile::remove(device->filePath("err-download"));
        click();
        QTRY_COMPARE_WITH_TIMEOUT(window->progressBar()->format(),
                                  QStringLiteral("Done. Disconnect USB cable."), 20000);
        QVERIFY(barShown());
    }

    // After writing, the device restarts: the window says so, and says when it does not return.
    void deviceThatDoesNotComeBack()
    {
        put("list.txt", listing({serialA}));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(buttonOn(), 10000);
        QSignalSpy restarting(flow.get(), &UpgradeFlow::sig_DeviceRestarting);
        connect(worker.get(), &DeviceWorker::sig_FwDownloaded, this,
                [this] { QFile::remove(device->filePath("list.txt")); });
        click();
        QTRY_COMPARE_WITH_TIMEOUT(restarting.count(), 1, 10000);
        QCOMPARE(status(), expected("status_restarting", {productShortName(140)}));
        QVERIFY(!buttonOn());
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected("status_notBack"), 10000);
        QVERIFY(!buttonOn());
        QVERIFY(!barShown());
    }

    // The read-back finds another firmware than the carried one: not an offer like the first.
    void checkFailed()
    {
        build({"--bin", device->filePath("flash.bin"), "--revision", "2.4.1", "--seed", "99"});
        put("list.txt", listing({serialA}));
        start();
        QTRY_COMPARE_WITH_TIMEOUT(active(), flow->state(Step::B7), 10000);
        QCOMPARE(status(), expected("status_checkFailed", {productShortName(140), "2.4.1"}));
        QVERIFY(buttonOn());
        QVERIFY(!barShown());
    }

    // The write is cut and the device goes away: the window keeps saying that the product needs
    // the firmware again, and how, until a device is connected; then it is offered again.
    void interruptedWrite()
    {
        put("list.txt", listing({serialA}));
        put("fail-download", "Download\t[=====     ]  40%\n");
        start();
        QTRY_VERIFY_WITH_TIMEOUT(buttonOn(), 10000);
        // Unplugged while the tool writes: run on the worker thread, before the tool starts.
        connect(
            worker.get(), &DeviceWorker::sig_FwDownloading, this,
            [this] { QFile::remove(device->filePath("list.txt")); }, Qt::DirectConnection);
        click();
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected("status_writeInterrupted"), 10000);
        // Not just for a moment: the worker goes on finding no device.
        const int listings = device->calls("list").size();
        QTRY_VERIFY_WITH_TIMEOUT(device->calls("list").size() >= listings + 3, 10000);
        QCOMPARE(status(), expected("status_writeInterrupted"));
        QVERIFY(!buttonOn());
        QVERIFY(!barShown());
        QFile::remove(device->filePath("fail-download"));
        put("list.txt", listing({serialA}));
        QTRY_VERIFY_WITH_TIMEOUT(buttonOn(), 10000);
        QCOMPARE(status(), expected("status_devRev", {productShortName(140), "2.3.0"}));
    }

    // The service key writes a device whose identity is blank: the device that comes back is
    // checked, and the window says what was written and that it matched.
    void serviceWriteIsChecked()
    {
        build({"--otp", device->filePath("otp.bin"), "--otp-blank"});
        put("list.txt", listing({serialA}));
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected("status_refusedBlank", {"N/A"}), 10000);
        QTest::keyClick(window.get(), Qt::Key_A);
        click();
        QTRY_COMPARE_WITH_TIMEOUT(window->progressBar()->format(),
                                  QStringLiteral("Done. Disconnect USB cable."), 20000);
        QCOMPARE(status(),
                 expected("status_serviceWriteMatches", {productShortName(140), "2.4.1"}));
        QCOMPARE(device->calls("flash").filter("uploaded_FW.bin").size(), 1);
        QCOMPARE(worker->writeOutcome(), WriteOutcome::Verified);
    }

    // A read-back that fails is no verdict on the flash: the window says that the check could
    // not be completed, why and what to do, and the device is checked again once reconnected.
    void checkNotCompleted_data()
    {
        QTest::addColumn<QByteArray>("errText");
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<QString>("label");
        QTest::newRow("unplugged during the read-back")
            << QByteArray() << true << "status_checkNotRead";
        QTest::newRow("device held by another program")
            << QByteArray("dfu-util: Cannot claim interface - LIBUSB_ERROR_BUSY\n") << false
            << "status_checkNotRead";
        QTest::newRow("temporary folder full")
            << QByteArray(
                   "dfu-util: Could not write 2048 bytes to file 4: No space left on device\n")
            << false << systemLabel("status_checkNoSpace");
    }
    void checkNotCompleted()
    {
        QFETCH(QByteArray, errText);
        QFETCH(bool, unplugged);
        QFETCH(QString, label);
        QFile carried(carriedImage);
        QVERIFY(carried.open(QIODevice::ReadOnly));
        put("flash.bin", carried.readAll());
        put("list.txt", listing({serialA}));
        LogCapture log;
        start();
        // Only the read-back fails: set on the worker thread, right before its tool starts (the
        // worker thread starts once the event loop runs).
        const QString folder = device->filePath(QStringLiteral("x")).chopped(1);
        connect(
            worker.get(), &DeviceWorker::sig_FwUploading, this,
            [folder, errText, unplugged] {
                const auto write = [folder](const char *name, const QByteArray &data) {
                    QFile file(folder + QLatin1String(name));
                    if (file.open(QIODevice::WriteOnly))
                        file.write(data);
                };
                write("fail-flash", "Upload\t[====      ]  40%\n");
                write("err-flash", errText);
                if (unplugged)
                    QFile::remove(folder + QStringLiteral("list.txt"));
            },
            Qt::DirectConnection);
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected(qPrintable(label)), 10000);
        QVERIFY(!buttonOn());
        QVERIFY(!barShown());
        const int listings = device->calls("list").size();
        QTRY_VERIFY_WITH_TIMEOUT(device->calls("list").size() >= listings + 3, 10000);
        QCOMPARE(status(), expected(qPrintable(label)));
        QCOMPARE(device->calls("flash").filter("uploaded_FW.bin").size(), 1);
        QVERIFY(!log.texts("debug").contains("Uploaded FW does not match"));
        QVERIFY(log.texts("info").filter("Verification not completed, no verdict").size() == 1);

        // Reconnected, with the cause gone: checked again, and found right.
        QFile::remove(device->filePath("fail-flash"));
        QFile::remove(device->filePath("err-flash"));
        disconnect(worker.get(), &DeviceWorker::sig_FwUploading, this, nullptr);
        QFile::remove(device->filePath("list.txt"));
        // Unplugged until the worker has looked without finding it: two listings, so that one
        // of them began after the removal, however slowly the machine runs.
        const int listingsBefore = device->calls("list").size();
        QTRY_VERIFY_WITH_TIMEOUT(device->calls("list").size() >= listingsBefore + 2, 10000);
        put("list.txt", listing({serialA}));
        QTRY_COMPARE_WITH_TIMEOUT(window->progressBar()->format(),
                                  QStringLiteral("Done. Disconnect USB cable."), 20000);
        QCOMPARE(device->calls("flash").filter("uploaded_FW.bin").size(), 2);
    }

    // The A key and a click with no device: nothing is written, and no bar pretends otherwise;
    // a device plugged in later is offered as usual, its button not covered.
    void clickWithoutDevice()
    {
        start();
        QTRY_COMPARE_WITH_TIMEOUT(status(), expected("status_noDev"), 10000);
        QTest::keyClick(window.get(), Qt::Key_A);
        click();
        QCoreApplication::processEvents();
        QVERIFY(!barShown());
        QCOMPARE(status(), expected("status_noDev"));
        put("list.txt", listing({serialA}));
        QTRY_VERIFY_WITH_TIMEOUT(buttonOn(), 10000);
        QTest::qWait(300);
        QVERIFY(!barShown());
        QVERIFY(!called("download"));
    }
};

UPGRADER_TEST_MAIN(TestWindowStory)
#include "tst_windowstory.moc"
