// The whole program in real-device mode (no options) in this process, with Debian's dfu-util
// talking to the emulated boot loader: the devices of a user's desk are attached one after the
// other, and the window must end in the right state for each.

#include "app/program.h"
#include "common/logcapture.h"
#include "flow/upgradeflow.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "worker/deviceworker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include <cstdio>

using Step = UpgradeFlow::Step;

#ifdef Q_OS_WIN
class TestRealDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSKIP("Debian's dfu-util against the emulated boot loader built as Linux's "
              "libusb-1.0.so.0; the whole-program scenarios of tools/test-windows cover the "
              "emulated device under Wine");
    }
};
#else

namespace {

const QString buildDir = QStringLiteral(PROJECT_BUILD_DIR);
const QString launcher = buildDir + QStringLiteral("/tools/with-emulated-device");

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestRealDevice : public QObject
{
    Q_OBJECT

    std::unique_ptr<Program> program;
    QTemporaryDir scratch;
    QStringList entered;
    LogCapture *log = nullptr;

    QString path(const QString &name) const { return scratch.filePath(name); }

    // The device on the desk becomes this one: the old one is unplugged, the new one plugged in.
    void attach(const QString &device)
    {
        entered.clear();
        swapDesk(device);
    }
    // The device on the desk becomes this one between two listings, as a boot loader that
    // reports one fixed serial on every chip would show a swap.
    void swapDesk(const QString &device)
    {
        QFile::remove(path("next"));
        QVERIFY(QFile::link(path(device), path("next")));
        QVERIFY(::rename(qPrintable(path("next")), qPrintable(path("desk"))) == 0);
    }
    // Unplugs the device and waits until the window shows that none is connected (or, after a
    // write, that the written device is not back); the next device then enters from there.
    void unplug()
    {
        attach(QStringLiteral("nothing"));
        QTRY_VERIFY_WITH_TIMEOUT(
            program->flow()->configuration().contains(program->flow()->state(Step::B1)) ||
                program->flow()->configuration().contains(program->flow()->state(Step::B10)),
            30000);
        // The worker has seen the desk empty.
        QTest::qWait(1500);
    }
    QByteArray flashOf(const QString &device) const
    {
        QFile flash(path(device + QStringLiteral("/flash.bin")));
        return flash.open(QIODevice::ReadOnly) ? flash.readAll() : QByteArray();
    }
    QByteArray carriedImage() const
    {
        QFile carried(buildDir + QStringLiteral("/payload/firmware.bin"));
        return carried.open(QIODevice::ReadOnly) ? carried.readAll() : QByteArray();
    }

    void waitForStates(const QStringList &states, int timeoutMs = 60000)
    {
        QTRY_COMPARE_WITH_TIMEOUT(entered, states, timeoutMs);
    }

    void clickInstall()
    {
        MainWindow *window = program->window();
        QTRY_VERIFY_WITH_TIMEOUT(window->installButton()->isEnabled(), 30000);
        QTest::mouseClick(window->installButton(), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/dfu-util")))
            QSKIP("Debian's dfu-util is not installed");
        QVERIFY(scratch.isValid());
        const QString builder = QStringLiteral(IMAGEBUILDER_PATH);
        QVERIFY(run(builder, {"--otp", path("k20-otp.bin")}));
        QVERIFY(run(builder, {"--otp", path("kest10-otp.bin"), "--otp-type", "3"}));
        QVERIFY(run(builder, {"--bin", path("old.bin"), "--revision", "2.3.0", "--seed", "7"}));
        QVERIFY(run(builder, {"--bin", path("corrupt.bin"), "--seed", "99"}));
        const QString carried = buildDir + QStringLiteral("/payload/firmware.bin");
        const struct
        {
            const char *name, *serial, *flash, *otp;
            QStringList settings;
        } devices[] = {
            {"outdated", "3574364C3034", "old.bin", "k20-otp.bin", {}},
            {"uptodate", "3574364C3035", nullptr, "k20-otp.bin", {}},
            {"blank-otp", "3574364C3036", "old.bin", nullptr, {}},
            {"other", "3574364C3037", "old.bin", "kest10-otp.bin", {}},
            {"corrupted", "3574364C3038", "corrupt.bin", "k20-otp.bin", {}},
            {"drops-off",
             "3574364C3039",
             "old.bin",
             "k20-otp.bin",
             {"--set", "drop_before_manifest=1"}},
            {"nothing", "3574364C3040", "old.bin", nullptr, {"--set", "present=0"}},
            // Pairs of a K20 to upgrade and another product that reports the same serial.
            {"twin-click-k20", "3574364C3041", "old.bin", "k20-otp.bin", {}},
            {"twin-click-other", "3574364C3041", "old.bin", "kest10-otp.bin", {}},
            {"twin-restart-k20", "3574364C3042", "old.bin", "k20-otp.bin", {}},
            {"twin-restart-other", "3574364C3042", "old.bin", "kest10-otp.bin", {}},
            {"twin-check-k20", "3574364C3043", "old.bin", "k20-otp.bin", {}},
            {"twin-check-other", "3574364C3043", "old.bin", "kest10-otp.bin", {}},
        };
        for (const auto &device : devices) {
            QStringList arguments = {"--init",   path(device.name),
                                     "--serial", device.serial,
                                     "--flash",  device.flash ? path(device.flash) : carried,
                                     "--set",    "reappear_delay_ms=1500"};
            if (device.otp)
                arguments << "--otp" << path(device.otp);
            // The figures in the README come from a run with REALISTIC_TIMING=1.
            if (qEnvironmentVariable("REALISTIC_TIMING") == QLatin1String("1"))
                arguments << "--set"
                          << "timing=realistic";
            QVERIFY(run(launcher, arguments + device.settings));
        }
        QVERIFY(QFile::link(path("outdated"), path("desk")));

        qputenv("EMULATED_DFU_STATE", path("desk").toUtf8());
        qputenv("LD_LIBRARY_PATH", (buildDir + "/tools/emulated-device").toUtf8());
        log = new LogCapture;
        program = std::make_unique<Program>(*qApp);
        program->setUp();
        // The tool this build carries answers its self-test as expected.
        QVERIFY2(log->texts("info").contains(
                     "Result of execution test: status was ok and output: \"as expected\""),
                 qPrintable(log->texts("info").filter("Result of execution test").join('\n')));
        for (Step step : {Step::B1, Step::B2, Step::B3, Step::B4, Step::B5, Step::B6, Step::B7,
                          Step::B8, Step::B9, Step::B10, Step::B11}) {
            QState *state = program->flow()->state(step);
            connect(state, &QState::entered, this, [this, state] {
                entered << state->objectName().section(QLatin1Char(':'), 0, 0);
            });
        }
    }

    void outdatedDeviceIsUpgraded()
    {
        waitForStates({"B1", "B2"});
        QElapsedTimer road;
        road.start();
        clickInstall();
        QTRY_COMPARE_WITH_TIMEOUT(program->window()->progressBar()->format(),
                                  QStringLiteral("Done. Disconnect USB cable."), 120000);
        std::fprintf(stderr, "click to verified match: %lld ms\n", road.elapsed());
        QCOMPARE(entered, (QStringList{"B1", "B2", "B3", "B5", "B4", "B6"}));
        QVERIFY(log->texts("debug").contains("Uploaded FW matches"));
        QFile flash(path("outdated/flash.bin"));
        QFile carried(buildDir + "/payload/firmware.bin");
        QVERIFY(flash.open(QIODevice::ReadOnly) && carried.open(QIODevice::ReadOnly));
        const QByteArray image = carried.readAll();
        QCOMPARE(flash.read(image.size()), image);
    }

    void upToDateDeviceIsVerified()
    {
        attach("uptodate");
        waitForStates({"B1", "B4", "B6"});
        QCOMPARE(program->flow()->device().FW_revision, QStringLiteral("2.4.1"));
    }

    void blankOtpIsRefused()
    {
        attach("blank-otp");
        waitForStates({"B1", "B9"});
        QVERIFY(!program->window()->installButton()->isEnabled());
    }

    void otherProductIsRefused()
    {
        attach("other");
        waitForStates({"B1", "B8"});
        QCOMPARE(int(program->flow()->device().device_type), 3);
        QVERIFY(!program->window()->installButton()->isEnabled());
        // Whatever is clicked, a device of another product gets no download.
        program->flow()->do_download();
        QCOMPARE(program->worker()->pendingRequest(), WorkerRequest::None);
    }

    void corruptedFlashDiffers()
    {
        attach("corrupted");
        waitForStates({"B1", "B4", "B7"});
        QVERIFY(program->window()->installButton()->isEnabled());
    }

    // Some chips drop off the bus before answering the leave: dfu-util then reports an error
    // although the image was written. The read-back decides.
    void deviceDroppingOffIsStillVerified()
    {
        attach("drops-off");
        waitForStates({"B1", "B2"});
        log->clear();
        clickInstall();
        QTRY_COMPARE_WITH_TIMEOUT(program->window()->progressBar()->format(),
                                  QStringLiteral("Done. Disconnect USB cable."), 120000);
        QCOMPARE(entered, (QStringList{"B1", "B2", "B3", "B5", "B4", "B6"}));
        const QStringList failures = log->texts("info").filter(QStringLiteral("Exit with 74"));
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.first().contains("0x08000000:leave"));
    }

    // Another product with the same serial takes the K20's place after it was judged and before
    // the click: the request is dropped, nothing is written into it, and it is judged anew.
    void sameSerialSwapBeforeTheClick()
    {
        unplug();
        attach("twin-click-k20");
        waitForStates({"B2"});
        const QByteArray otherFlash = flashOf("twin-click-other");
        const QByteArray k20Flash = flashOf("twin-click-k20");
        swapDesk("twin-click-other");
        // Seen by the worker's listings as the same device.
        QTest::qWait(1200);
        log->clear();
        clickInstall();
        waitForStates({"B2", "B3", "B1", "B8"});
        QCOMPARE(int(program->flow()->device().device_type), 3);
        QCOMPARE(log->texts("info").filter("Dropped the download request").size(), 1);
        QVERIFY(log->texts("info").filter("0x08000000:leave").isEmpty());
        QVERIFY(flashOf("twin-click-other") == otherFlash);
        QVERIFY(flashOf("twin-click-k20") == k20Flash);
    }

    // Another product with the same serial shows up while the written K20 restarts: it is not
    // taken for the written device, and the K20 that comes back is still verified.
    void sameSerialSwapAfterTheRestart()
    {
        unplug();
        attach("twin-restart-k20");
        waitForStates({"B2"});
        const QByteArray otherFlash = flashOf("twin-restart-other");
        QMetaObject::Connection swap =
            connect(program->flow()->state(Step::B5), &QState::entered, this,
                    [this] { swapDesk(QStringLiteral("twin-restart-other")); });
        clickInstall();
        waitForStates({"B2", "B3", "B5", "B10"});
        disconnect(swap);
        QCOMPARE(int(program->flow()->device().device_type), 140);
        QVERIFY(flashOf("twin-restart-other") == otherFlash);
        QVERIFY(!log->texts("debug").contains("Uploaded FW matches"));
        unplug();
        attach("twin-restart-k20");
        waitForStates({"B4", "B6"});
        QCOMPARE(program->window()->progressBar()->format(),
                 QStringLiteral("Done. Disconnect USB cable."));
        QVERIFY(flashOf("twin-restart-k20").startsWith(carriedImage()));
    }

    // Another product with the same serial takes the written K20's place right before its
    // read-back: the verification is dropped and the device judged anew; the K20 that comes
    // back is verified.
    void sameSerialSwapBeforeTheReadBack()
    {
        unplug();
        attach("twin-check-k20");
        waitForStates({"B2"});
        const QByteArray otherFlash = flashOf("twin-check-other");
        QMetaObject::Connection swap =
            connect(program->flow()->state(Step::B4), &QState::entered, this,
                    [this] { swapDesk(QStringLiteral("twin-check-other")); });
        log->clear();
        clickInstall();
        waitForStates({"B2", "B3", "B5", "B4", "B1", "B8"});
        disconnect(swap);
        QCOMPARE(log->texts("info").filter("Dropped the verification request").size(), 1);
        QVERIFY(!log->texts("debug").contains("Uploaded FW matches"));
        QVERIFY(flashOf("twin-check-other") == otherFlash);
        unplug();
        attach("twin-check-k20");
        waitForStates({"B4", "B6"});
        QVERIFY(flashOf("twin-check-k20").startsWith(carriedImage()));
    }

    void cleanupTestCase()
    {
        if (!program->flow())
            return;
        delete log;
        QCOMPARE(program->shutDown(0), 0);
    }
};

#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    int appArgc = 1;
    char name[] = "velmora-upgrade";
    char *appArgv[] = {name, nullptr};
    QApplication application(appArgc, appArgv);
    TestRealDevice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_realdevice.moc"
