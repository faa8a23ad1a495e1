// Debian's real dfu-util against the emulated STM32F4 boot loader (tests/emulated-device), through
// tools/with-emulated-device: the command lines the program uses, what they leave in the device's
// memory, the reset after a leave, and the failures of the real chip. The protocol cases that
// dfu-util never reaches are driven through the library's own libusb functions.

#include "common/fakedevicefolder.h"
#include "common/testmain.h"

#ifndef Q_OS_WIN
#include <libusb-1.0/libusb.h>
#endif

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
// Both platform branches define a class of this name, because the main macro at the end of the
// file names it whatever the platform.
class TestEmulatedDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip inside initTestCase() makes Qt Test skip the whole class, so on Windows the
        // program reports a skip with this reason and not a pass without any checks.
        QSKIP("Debian's dfu-util against the emulated boot loader built as Linux's "
              "libusb-1.0.so.0; the whole-program scenarios of tools/test-windows cover the "
              "emulated device under Wine");
    }
};
#else

namespace {

const QString kDfuUtil = QStringLiteral("/usr/bin/dfu-util");
const QString kLauncher = QStringLiteral(TOOLS_SOURCE_DIR "/with-emulated-device");
const QString kLibDir = QStringLiteral(PROJECT_BUILD_DIR "/tools/emulated-device");
// The same firmware in two wrappings: the raw image and its DfuSe file. The tests expect both to
// leave identical bytes in flash.
const QString kFirmwareBin = QStringLiteral(CARRIED_FIRMWARE_BIN);
const QString kFirmwareDfu = QStringLiteral(CARRIED_FIRMWARE_DFU);
const QString kDefaultSerial = QStringLiteral("3574364C3034");

// These sizes repeat the values of memorymap.h and have to change together with them. 528 is the
// 512 OTP data bytes plus 16 lock bytes, one for each 32-byte block.
constexpr int kFlashSize = 0x100000;
constexpr int kOtpSize = 528;
constexpr int kOtpDataSize = 512;
// The exact length of the carried image. It also stands as the literal 403300 in the upload
// arguments below, so a new firmware means changing those strings, this constant and perhaps
// kErasedEnd.
constexpr int kFirmwareSize = 403300;
// The image ends in sector 7 (0x08060000-0x0807FFFF): dfu-util erases sectors 0 to 7.
constexpr int kErasedEnd = 0x80000;
constexpr quint32 kFlashBase = 0x08000000;
constexpr quint32 kOtpBase = 0x1FFF7800;

// State numbers (bState) as the USB DFU specification assigns them. They are written out here so
// that the tests check what goes over the wire and do not borrow the emulator's own enum.
constexpr quint8 kDfuDnBusy = 4, kDfuDnloadIdle = 5, kDfuError = 10;
// Status codes (bStatus) from the same specification; 0 stands for OK and is what the accepted
// rows expect.
constexpr quint8 kErrTarget = 1, kErrProg = 6, kErrAddress = 8;

// The outcome of one tool run. The exit code stays -1 when the tool did not start, ran out of time
// or crashed, so no test can take such a run for a success.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// A file that cannot be opened reads as empty. Callers therefore need no separate existence check:
// the size or content comparison that follows fails.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Comparing the written count with the size also catches a short write, which would otherwise set
// up a device with a truncated image.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Fills with bytes that step by 7. As 7 is odd, all 256 values appear before the sequence repeats:
// seed 3 gives 3, 10, 17 and so on. Only one byte in 256 is 0xFF, so an erased range cannot pass
// for an untouched one, nor a shifted copy for the original unless the shift is a multiple of 256.
QByteArray pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + seed) & 0xFF);
    return data;
}

// Picks the lines dfu-util prints for this device, one for each alternate setting. One present
// device thus gives four lines and an absent one gives none. Splitting first lets the ^ anchor
// apply to each line.
QStringList foundLines(const QString &out)
{
    static const QRegularExpression found(QStringLiteral("^Found DFU: \\[0483:df11\\] ver=2200"));
    QStringList lines;
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (found.match(line).hasMatch())
            lines << line;
    return lines;
}

// The library's libusb functions, called directly.
struct Usb
{
    // The full path makes sure the emulated library is loaded and not the system's libusb of the
    // same file name.
    QLibrary library{kLibDir + QStringLiteral("/libusb-1.0.so.0")};
    // Each pointer takes its type from the declaration in libusb.h, so a changed signature shows
    // up at compile time in the calls below and not as a wrong call at run time.
    decltype(&libusb_init) init = nullptr;
    decltype(&libusb_exit) exit = nullptr;
    decltype(&libusb_get_device_list) getDeviceList = nullptr;
    decltype(&libusb_free_device_list) freeDeviceList = nullptr;
    decltype(&libusb_open) open = nullptr;
    decltype(&libusb_close) close = nullptr;
    decltype(&libusb_claim_interface) claim = nullptr;
    decltype(&libusb_set_interface_alt_setting) setAlt = nullptr;
    decltype(&libusb_control_transfer) control = nullptr;

    // Resolves each function by its exported name and reports failure if one is absent, since
    // resolve() then returns null. Call it before using any of the pointers; they are null until
    // then.
    bool load()
    {
        if (!library.load())
            return false;
        init = reinterpret_cast<decltype(init)>(library.resolve("libusb_init"));
        exit = reinterpret_cast<decltype(exit)>(library.resolve("libusb_exit"));
        getDeviceList =
            reinterpret_cast<decltype(getDeviceList)>(library.resolve("libusb_get_device_list"));
        freeDeviceList =
            reinterpret_cast<decltype(freeDeviceList)>(library.resolve("libusb_free_device_list"));
        open = reinterpret_cast<decltype(open)>(library.resolve("libusb_open"));
        close = reinterpret_cast<decltype(close)>(library.resolve("libusb_close"));
        claim = reinterpret_cast<decltype(claim)>(library.resolve("libusb_claim_interface"));
        setAlt =
            reinterpret_cast<decltype(setAlt)>(library.resolve("libusb_set_interface_alt_setting"));
        control = reinterpret_cast<decltype(control)>(library.resolve("libusb_control_transfer"));
        return init && exit && getDeviceList && freeDeviceList && open && close && claim &&
               setAlt && control;
    }
};

// A decoded DFU GETSTATUS reply together with the return value of the transfer, which is the byte
// count or a negative libusb error.
struct Status
{
    int result = 0;
    quint8 status = 0xFF;
    quint32 pollMs = 0;
    quint8 state = 0xFF;
};

} // namespace

// Two ways lead to the device. Most tests start dfu-util through the launcher with dfu() and then
// read flash.bin and otp.bin from the state folder; dfuseCommand() loads the library into this
// process through Usb. Each row makes its own temporary folder and device, so rows share nothing
// but the firmware read in initTestCase(). Qt Test pairs each _data slot with its test by name, so
// rename the two together.
class TestEmulatedDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLines_data();
    void commandLines();
    void listing_data();
    void listing();
    void uploadIntoExistingFile_data();
    void uploadIntoExistingFile();
    void downloadWithLeave_data();
    void downloadWithLeave();
    void backAfterDelay();
    void otpWrite_data();
    void otpWrite();
    void dfuFileWritesSameBytes_data();
    void dfuFileWritesSameBytes();
    void dfuseCommand_data();
    void dfuseCommand();

private:
    Run launch(const QStringList &args, const QString &workDir) const;
    Run dfu(const QString &state, const QStringList &args, const QString &workDir) const;
    bool initDevice(const QString &state, const QStringList &options) const;
    QString buildImage(const QString &dir, const QStringList &options) const;
    Status getStatus(Usb &usb, libusb_device_handle *handle) const;
    // Filled once by initTestCase(); the reference for what a download must leave in flash.
    QByteArray m_firmware;
};

// Runs the launcher with the given arguments and waits for it to end. Relative file names in the
// arguments, such as upload targets, land in workDir.
Run TestEmulatedDevice::launch(const QStringList &args, const QString &workDir) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Starts from a copy of this process's environment, so variables set here with qputenv() would
    // reach the tool as well.
    env.insert(QStringLiteral("EMULATED_DEVICE_LIB_DIR"), kLibDir);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.start(kLauncher, args);
    Run run;
    // Two minutes bound a hanging tool. On failure the process is killed and waited for, so that
    // it is gone before the QProcess is destroyed and before the test removes its folder.
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not run: ") + process.errorString();
        return run;
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    // After a crash exitCode() has no meaning, so -1 stands in for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The launcher takes the state folder first, then the program and its arguments. They travel as a
// list and pass no shell, so paths with spaces need no quoting.
Run TestEmulatedDevice::dfu(const QString &state, const QStringList &args,
                            const QString &workDir) const
{
    return launch(QStringList{state, kDfuUtil} + args, workDir);
}

// Creates the device's state folder before any tool run. The working directory is the system's
// temporary folder and not the test's own, so file options have to be absolute paths, as
// dir.filePath() gives.
bool TestEmulatedDevice::initDevice(const QString &state, const QStringList &options) const
{
    const Run run =
        launch(QStringList{QStringLiteral("--init"), state} + options, QDir::tempPath());
    if (run.exitCode != 0)
        qWarning().noquote() << "--init failed:" << run.err;
    return run.exitCode == 0;
}

// Builds a firmware or OTP image in dir and returns its path, or an empty string if the builder
// failed; callers check for that before they use it.
QString TestEmulatedDevice::buildImage(const QString &dir, const QStringList &options) const
{
    // Counts on through the whole test program, so two images built in the same folder never
    // overwrite each other.
    static int counter = 0;
    const QString path = dir + QStringLiteral("/image%1.bin").arg(++counter);
    // The options themselves tell which kind is wanted: either of the two OTP options selects an
    // OTP image, anything else a firmware binary.
    const bool otp = options.contains(QStringLiteral("--otp-type")) ||
                     options.contains(QStringLiteral("--otp-blank"));
    QProcess process;
    process.start(QStringLiteral(IMAGEBUILDER_PATH),
                  QStringList{otp ? QStringLiteral("--otp") : QStringLiteral("--bin"), path} +
                      options);
    if (!process.waitForFinished() || process.exitCode() != 0)
        return QString();
    return path;
}

// Sends GETSTATUS (0xA1 is device to host, class, interface; request 3). This is more than a
// query: after a download block the first call answers dfuDNBUSY and the next one the outcome, so
// an additional call would shift what the following one sees.
Status TestEmulatedDevice::getStatus(Usb &usb, libusb_device_handle *handle) const
{
    // Zeroed first, so a failed transfer leaves status 0, which reads like OK. Such a failure
    // shows in result and in state, which is then 0 and matches none of the expected states.
    unsigned char reply[6] = {};
    Status status;
    status.result = usb.control(handle, 0xA1, 3, 0, 0, reply, sizeof reply, 5000);
    status.status = reply[0];
    // The poll time is three bytes, lowest first: 26 02 00 gives 0x26 + 0x02 * 256 = 38 + 512 =
    // 550 ms.
    status.pollMs = quint32(reply[1]) | quint32(reply[2]) << 8 | quint32(reply[3]) << 16;
    status.state = reply[4];
    return status;
}

void TestEmulatedDevice::initTestCase()
{
    // A machine without dfu-util skips the whole class, whereas a library that was not built is an
    // error and fails it.
    if (!QFile::exists(kDfuUtil))
        QSKIP("Debian's dfu-util is not installed at /usr/bin/dfu-util");
    QVERIFY2(QFile::exists(kLibDir + QStringLiteral("/libusb-1.0.so.0")),
             "build the target emulated_libusb first");
    m_firmware = readAll(kFirmwareBin);
    // Checked up front because the upload lengths and the erased range below are fixed numbers
    // that hold for an image of this size only.
    QCOMPARE(m_firmware.size(), kFirmwareSize);
    QVERIFY(QFile::exists(kFirmwareDfu));
}

// Every command line the program runs, against a device holding an older firmware and a
// programmed OTP area: exit code 0, the upload files hold the device's bytes, and only the
// download changes the device's memory, there exactly the sectors the image needs.
void TestEmulatedDevice::commandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("target");   // upload file, empty if none
    QTest::addColumn<QString>("source");   // "flash" or "otp": what the upload must hold
    QTest::addColumn<int>("length");       // bytes expected in the upload file
    QTest::addColumn<bool>("writesFlash"); // the download

    // The vendor ID alone selects the device; no product ID is given.
    const QString d = QStringLiteral("-d"), vid = QStringLiteral("0483"), a = QStringLiteral("-a");
    QTest::newRow("version") << QStringList{QStringLiteral("-V")} << QString() << QString() << 0
                             << false;
    QTest::newRow("list") << QStringList{d, vid, QStringLiteral("-l")} << QString() << QString()
                          << 0 << false;
    // Asks for the 512 data bytes only and leaves out the 16 lock bytes behind them. The file name
    // is relative, so it lands in the row's own folder, where no earlier upload can stand in the
    // way.
    QTest::newRow("upload_OTP") << QStringList{d,
                                               vid,
                                               a,
                                               QStringLiteral("2"),
                                               QStringLiteral("-s"),
                                               QStringLiteral("0x1FFF7800:512"),
                                               QStringLiteral("-U"),
                                               QStringLiteral("uploaded_OTP.bin")}
                                << QStringLiteral("uploaded_OTP.bin") << QStringLiteral("otp")
                                << kOtpDataSize << false;
    QTest::newRow("upload_FW_info")
        << QStringList{d,
                       vid,
                       a,
                       QStringLiteral("0"),
                       QStringLiteral("-s"),
                       QStringLiteral("0x08000000:2048"),
                       QStringLiteral("-U"),
                       QStringLiteral("uploaded_FW_info.bin")}
        << QStringLiteral("uploaded_FW_info.bin") << QStringLiteral("flash") << 2048 << false;
    QTest::newRow("upload_FW") << QStringList{d,
                                              vid,
                                              a,
                                              QStringLiteral("0"),
                                              QStringLiteral("-s"),
                                              QStringLiteral("0x08000000:403300"),
                                              QStringLiteral("-U"),
                                              QStringLiteral("uploaded_FW.bin")}
                               << QStringLiteral("uploaded_FW.bin") << QStringLiteral("flash")
                               << kFirmwareSize << false;
    // The one row that changes memory. No upload target is given, so the test looks at flash.bin
    // instead.
    QTest::newRow("download_FW") << QStringList{d,
                                                vid,
                                                a,
                                                QStringLiteral("0"),
                                                QStringLiteral("-s"),
                                                QStringLiteral("0x08000000:leave"),
                                                QStringLiteral("-D"),
                                                kFirmwareBin}
                                 << QString() << QString() << 0 << true;
}

void TestEmulatedDevice::commandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, target);
    QFETCH(QString, source);
    QFETCH(int, length);
    QFETCH(bool, writesFlash);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("device"));
    // An older firmware, then a pattern up to the end of the flash that no erase may touch.
    const QString old =
        buildImage(dir.path(), {QStringLiteral("--revision"), QStringLiteral("2.3.0"),
                                QStringLiteral("--seed"), QStringLiteral("77")});
    QVERIFY(!old.isEmpty());
    QByteArray flash = readAll(old);
    // Pads the image to the full 1 MiB, so that the comparisons can cover the entire flash, byte
    // for byte.
    flash += pattern(kFlashSize - flash.size(), 5);
    QVERIFY(writeAll(dir.filePath(QStringLiteral("flash.in")), flash));
    const QString otpImage =
        buildImage(dir.path(), {QStringLiteral("--otp-type"), QStringLiteral("140")});
    QVERIFY(!otpImage.isEmpty());
    QVERIFY(initDevice(state, {QStringLiteral("--flash"), dir.filePath(QStringLiteral("flash.in")),
                               QStringLiteral("--otp"), otpImage}));
    // Read back from the state folder and not from the image, because this file holds the lock
    // bytes too and the image does not.
    const QByteArray otpBefore = readAll(state + QStringLiteral("/otp.bin"));
    // Proves that the device really started with this OTP content; without it a later "unchanged"
    // would say little.
    QCOMPARE(otpBefore.left(kOtpDataSize), readAll(otpImage));

    const Run run = dfu(state, args, dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    if (!target.isEmpty()) {
        const QByteArray uploaded = readAll(dir.filePath(target));
        QCOMPARE(uploaded.size(), length);
        QCOMPARE(uploaded, (source == QLatin1String("otp") ? otpBefore : flash).left(length));
    }
    const QByteArray flashAfter = readAll(state + QStringLiteral("/flash.bin"));
    // No command line in this table may touch the OTP area, the download included, since OTP
    // cannot be undone.
    QCOMPARE(readAll(state + QStringLiteral("/otp.bin")), otpBefore);
    if (!writesFlash) {
        QCOMPARE(flashAfter, flash);
        return;
    }
    QCOMPARE(flashAfter.size(), kFlashSize);
    QCOMPARE(flashAfter.left(kFirmwareSize), m_firmware);
    // From the end of the image to the end of sector 7 everything must be erased: 524288 - 403300
    // = 120988 bytes of 0xFF. Leftovers of the older image here would mean a sector was written
    // without a complete erase.
    QCOMPARE(flashAfter.mid(kFirmwareSize, kErasedEnd - kFirmwareSize),
             QByteArray(kErasedEnd - kFirmwareSize, char(0xFF)));
    // Sectors 8 to 11 lie beyond the image and must keep the old pattern, which shows that no mass
    // erase took place.
    QCOMPARE(flashAfter.mid(kErasedEnd), flash.mid(kErasedEnd));
}

void TestEmulatedDevice::listing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("serial"); // empty: no device on the bus

    QTest::newRow("default serial") << QStringList() << kDefaultSerial;
    QTest::newRow("chosen serial")
        << QStringList{QStringLiteral("--serial"), QStringLiteral("335A36863335")}
        << QStringLiteral("335A36863335");
    // Guards against a change of letter case on the way from the option to the USB string
    // descriptor.
    QTest::newRow("lower-case serial")
        << QStringList{QStringLiteral("--serial"), QStringLiteral("0badc0ffee42")}
        << QStringLiteral("0badc0ffee42");
    // An empty bus is no error for a listing: the test expects exit code 0 and simply no device
    // lines.
    QTest::newRow("unplugged") << QStringList{QStringLiteral("--set"), QStringLiteral("present=0")}
                               << QString();
}

void TestEmulatedDevice::listing()
{
    QFETCH(QStringList, options);
    QFETCH(QString, serial);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Here the temporary folder itself serves as the state folder, as nothing else needs to be
    // kept in it.
    QVERIFY(initDevice(dir.path(), options));
    const Run run =
        dfu(dir.path(), {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-l")},
            dir.path());
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = foundLines(run.out);
    if (serial.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(run.out));
        return;
    }
    // dfu-util prints the alternate settings in reverse order.
    const QStringList names = {
        QStringLiteral("@Device Feature/0xFFFF0000/01*004 e"),
        QStringLiteral("@OTP Memory /0x1FFF7800/01*512 e,01*016 e"),
        QStringLiteral("@Option Bytes  /0x1FFFC000/01*016 e"),
        QStringLiteral("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"),
    };
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Start and end are checked apart, so the device number between them may be anything.
        QVERIFY2(lines[i].startsWith(QStringLiteral("Found DFU: [0483:df11] ver=2200, devnum=")),
                 qPrintable(lines[i]));
        // The path "1-2" is bus 1, port 2, as the library's kBusNumber and kPortNumber report.
        // With the reversed order, i = 0 is alternate setting 3 and i = 3 is setting 0, the flash.
        // Name and serial are filled in by one arg() call, so neither is searched for place
        // markers of the other.
        const QString tail = QStringLiteral("cfg=1, intf=0, path=\"1-2\", alt=%1, name=\"%2\", "
                                            "serial=\"%3\"")
                                 .arg(3 - i)
                                 .arg(names[i], serial);
        QVERIFY2(lines[i].endsWith(tail), qPrintable(lines[i]));
    }
}

// dfu-util 0.11 never overwrites an upload file: exit 73, the old file stays as it was. The
// scripted fake of the other tests (tests/fakes/worker_fake_dfu.cpp) answers the same.
void TestEmulatedDevice::uploadIntoExistingFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("upload_OTP") << QStringList{QStringLiteral("-a"), QStringLiteral("2"),
                                               QStringLiteral("-s"),
                                               QStringLiteral("0x1FFF7800:512")};
    QTest::newRow("upload_FW_info")
        << QStringList{QStringLiteral("-a"), QStringLiteral("0"), QStringLiteral("-s"),
                       QStringLiteral("0x08000000:2048")};
    QTest::newRow("upload_FW") << QStringList{QStringLiteral("-a"), QStringLiteral("0"),
                                              QStringLiteral("-s"),
                                              QStringLiteral("0x08000000:403300")};
}

void TestEmulatedDevice::uploadIntoExistingFile()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("device"));
    QVERIFY(initDevice(state, {QStringLiteral("--flash"), kFirmwareBin}));
    // An absolute path, given unchanged to both programs below, so that messages quoting it can be
    // equal.
    const QString target = dir.filePath(QStringLiteral("upload.bin"));
    QVERIFY(writeAll(target, "from an earlier run"));

    const Run run = dfu(state,
                        QStringList{QStringLiteral("-d"), QStringLiteral("0483")} + args +
                            QStringList{QStringLiteral("-U"), target},
                        dir.path());
    // 73 is EX_CANTCREAT of sysexits.h, the code for an output file that cannot be created.
    QCOMPARE(run.exitCode, 73);
    QVERIFY2(run.err.contains(QStringLiteral("File exists")), qPrintable(run.err));
    // The exit code alone would not show whether the file had been truncated before the refusal.
    QCOMPARE(readAll(target), QByteArray("from an earlier run"));

    FakeDeviceFolder fake;
    QVERIFY(fake.isValid());
    fake.put(QStringLiteral("otp.bin"), QByteArray(kOtpDataSize, '\0'));
    fake.put(QStringLiteral("flash.bin"), readAll(kFirmwareBin));
    QProcess process;
    process.start(FakeDeviceFolder::programPath(),
                  QStringList{QStringLiteral("-d"), QStringLiteral("0483")} + args +
                      QStringList{QStringLiteral("-U"), target});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), run.exitCode);
    // Compares the complete error text, so any line the launcher or the emulated library added to
    // stderr would fail here too.
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), run.err);
    QCOMPARE(readAll(target), QByteArray("from an earlier run"));
    // Each row reads either flash or OTP, so the calls noted for the two together must come to
    // exactly one.
    QCOMPARE(fake.calls(QStringLiteral("flash")).size() + fake.calls(QStringLiteral("otp")).size(),
             1);
}

// After the leave request the device resets and is gone from the bus, whether or not it answered
// the last status request first. Either way the image is in flash.
void TestEmulatedDevice::downloadWithLeave_data()
{
    QTest::addColumn<bool>("dropBeforeAnswer");
    QTest::addColumn<bool>("bootError");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("answers in dfuMANIFEST")
        << false << false << 0 << QStringLiteral("Transitioning to dfuMANIFEST state");
    // With the device gone before the last status reply, dfu-util ends with 74 (EX_IOERR) although
    // the image is complete. The exit code alone therefore does not tell whether the flash was
    // written.
    QTest::newRow("drops before the answer")
        << true << false << 74 << QStringLiteral("Error during download get_status");
    // The device begins in an error state, which dfu-util has to clear before the download can
    // start; the run must still end with 0.
    QTest::newRow("starts in dfuERROR like a fresh chip")
        << false << true << 0 << QStringLiteral("Clearing status");
}

void TestEmulatedDevice::downloadWithLeave()
{
    QFETCH(bool, dropBeforeAnswer);
    QFETCH(bool, bootError);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("device"));
    // Back only after an hour: absent for the rest of the test.
    QVERIFY(initDevice(state, {QStringLiteral("--set"), QStringLiteral("reappear_delay_ms=3600000"),
                               QStringLiteral("--set"),
                               QStringLiteral("drop_before_manifest=%1").arg(int(dropBeforeAnswer)),
                               QStringLiteral("--set"),
                               QStringLiteral("boot_error=%1").arg(int(bootError))}));
    const QStringList list = {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-l")};
    // Shows the device on the bus before the download, so that its absence afterwards can be put
    // down to the leave.
    QCOMPARE(foundLines(dfu(state, list, dir.path()).out).size(), 4);

    const Run run = dfu(state,
                        {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                         QStringLiteral("0"), QStringLiteral("-s"),
                         QStringLiteral("0x08000000:leave"), QStringLiteral("-D"), kFirmwareBin},
                        dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
    // Checked in all rows, including the one where dfu-util reports a failure.
    QCOMPARE(readAll(state + QStringLiteral("/flash.bin")).left(kFirmwareSize), m_firmware);

    // A listing without a device still succeeds, while an upload has to fail with 74; both are
    // checked since they report the absence differently.
    const Run listing = dfu(state, list, dir.path());
    QCOMPARE(listing.exitCode, 0);
    QCOMPARE(foundLines(listing.out), QStringList());
    const Run upload =
        dfu(state,
            {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
             QStringLiteral("0"), QStringLiteral("-s"), QStringLiteral("0x08000000:2048"),
             QStringLiteral("-U"), QStringLiteral("info.bin")},
            dir.path());
    QCOMPARE(upload.exitCode, 74);
    QVERIFY2(upload.err.contains(QStringLiteral("No DFU capable USB device available")),
             qPrintable(upload.err));
}

// The device comes back in its boot loader after the delay, with the same serial, and serves the
// read-back of the image just written.
void TestEmulatedDevice::backAfterDelay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("device"));
    QVERIFY(initDevice(state, {QStringLiteral("--serial"), QStringLiteral("335A36863335"),
                               QStringLiteral("--set"), QStringLiteral("reappear_delay_ms=1000")}));
    const Run run = dfu(state,
                        {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                         QStringLiteral("0"), QStringLiteral("-s"),
                         QStringLiteral("0x08000000:leave"), QStringLiteral("-D"), kFirmwareBin},
                        dir.path());
    QCOMPARE(run.exitCode, 0);

    auto listed = [&] {
        return foundLines(dfu(state,
                              {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-l")},
                              dir.path())
                              .out);
    };
    // Starts a new dfu-util for each try until all four settings are listed. The limit of 30 s is
    // far above the delay of 1 s, to leave room for slow process starts.
    QTRY_COMPARE_WITH_TIMEOUT(listed().size(), 4, 30000);
    for (const QString &line : listed())
        QVERIFY2(line.endsWith(QStringLiteral("serial=\"335A36863335\"")), qPrintable(line));

    const Run upload =
        dfu(state,
            {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
             QStringLiteral("0"), QStringLiteral("-s"), QStringLiteral("0x08000000:403300"),
             QStringLiteral("-U"), QStringLiteral("uploaded_FW.bin")},
            dir.path());
    QCOMPARE(upload.exitCode, 0);
    // The upload runs in a new process, so this also shows that the image outlived both the reset
    // and the process that wrote it.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("uploaded_FW.bin"))), m_firmware);
}

// OTP cannot be erased: a block goes in once, into blank and unlocked bytes only.
void TestEmulatedDevice::otpWrite_data()
{
    QTest::addColumn<QByteArray>("otpBefore"); // 528 bytes with the lock bytes
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("status");

    // 0xFF in all 528 bytes means blank data and, as a lock byte locks with 0x00 only, no locked
    // block.
    QByteArray blank(kOtpSize, char(0xFF));
    QTest::newRow("blank") << blank << true << QString();
    QByteArray programmed = blank;
    // Replaces 16 bytes by 16 bytes, so the size stays 528 and the lock bytes keep their places.
    programmed.replace(0, 16,
                       QByteArray::fromHex("11472301"
                                           "8cffffff"
                                           "3031323334353637"));
    QTest::newRow("programmed") << programmed << false
                                << QStringLiteral("status(6) = Program memory function failed");
    QByteArray locked = blank;
    // Byte 515 is the lock byte of block 3, which covers data bytes 96 to 127. Those are still
    // 0xFF, so only the lock can be the reason for the refusal.
    locked[kOtpDataSize + 3] = 0; // block 3 locked, still blank
    QTest::newRow("block locked") << locked << false << QStringLiteral("status(3)");
}

void TestEmulatedDevice::otpWrite()
{
    QFETCH(QByteArray, otpBefore);
    QFETCH(bool, accepted);
    QFETCH(QString, status);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("device"));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("otp.in")), otpBefore));
    QVERIFY(initDevice(state, {QStringLiteral("--otp"), dir.filePath(QStringLiteral("otp.in"))}));
    const QString block =
        buildImage(dir.path(), {QStringLiteral("--otp-type"), QStringLiteral("140")});
    QVERIFY(!block.isEmpty());

    const Run run = dfu(state,
                        {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                         QStringLiteral("2"), QStringLiteral("-s"), QStringLiteral("0x1FFF7800"),
                         QStringLiteral("-D"), block},
                        dir.path());
    const QByteArray otpAfter = readAll(state + QStringLiteral("/otp.bin"));
    if (accepted) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The 512 data bytes are now the image, and the lock bytes are as before: writing the data
        // must not lock anything.
        QCOMPARE(otpAfter, readAll(block) + otpBefore.mid(kOtpDataSize));
        return;
    }
    QVERIFY(run.exitCode != 0);
    QVERIFY2((run.out + run.err).contains(status), qPrintable(run.out + run.err));
    // Bytes before the refused one may be programmed, as on the chip; the old block survives.
    QCOMPARE(otpAfter.size(), kOtpSize);
    // In the programmed row these are the old contents, which must survive. In the locked row they
    // are blank and must still be, although the lock is on a later block.
    QCOMPARE(otpAfter.left(16), otpBefore.left(16));
    QCOMPARE(otpAfter.mid(kOtpDataSize), otpBefore.mid(kOtpDataSize));
}

// The carried DfuSe file, given without an address as dfu-util requires, writes the same bytes as
// the raw image.
void TestEmulatedDevice::dfuFileWritesSameBytes_data()
{
    QTest::addColumn<QStringList>("modifier");
    // The DfuSe file carries its own target address, so neither row names one; the second only
    // adds the leave request.
    QTest::newRow("no leave") << QStringList();
    QTest::newRow("leave") << QStringList{QStringLiteral("-s"), QStringLiteral(":leave")};
}

void TestEmulatedDevice::dfuFileWritesSameBytes()
{
    QFETCH(QStringList, modifier);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("device"));
    // A pattern over the entire flash, so that erased, written and untouched ranges can all be
    // told apart afterwards.
    const QByteArray old = pattern(kFlashSize, 9);
    QVERIFY(writeAll(dir.filePath(QStringLiteral("flash.in")), old));
    QVERIFY(
        initDevice(state, {QStringLiteral("--flash"), dir.filePath(QStringLiteral("flash.in"))}));

    const Run run = dfu(state,
                        QStringList{QStringLiteral("-a"), QStringLiteral("0")} + modifier +
                            QStringList{QStringLiteral("-D"), kFirmwareDfu},
                        dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("Done parsing DfuSe file")), qPrintable(run.out));
    const QByteArray flash = readAll(state + QStringLiteral("/flash.bin"));
    QCOMPARE(flash.left(kFirmwareSize), m_firmware);
    QCOMPARE(flash.mid(kFirmwareSize, kErasedEnd - kFirmwareSize),
             QByteArray(kErasedEnd - kFirmwareSize, char(0xFF)));
    // The range beyond sector 7 must match the old pattern, as after a download of the raw image.
    QCOMPARE(flash.mid(kErasedEnd), old.mid(kErasedEnd));
}

// DfuSe commands and data blocks sent straight to the library, for the cases dfu-util itself
// refuses to send or never checks: every one answers dfuDNBUSY first, then its outcome.
void TestEmulatedDevice::dfuseCommand_data()
{
    QTest::addColumn<int>("alt");
    QTest::addColumn<char>("flashFill");     // every flash byte before the request
    QTest::addColumn<QByteArray>("command"); // DNLOAD block 0; empty for a data block
    QTest::addColumn<quint32>("address");    // of the data block, set with SET_ADDRESS first
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("realistic");
    QTest::addColumn<quint32>("pollMs");
    QTest::addColumn<quint8>("status");
    // An equal from and to, written 0 and 0 below, means that the flash must not change at all.
    QTest::addColumn<int>("changedFrom"); // flash range that must now hold the data or 0xFF
    QTest::addColumn<int>("changedTo");

    const QByteArray none;
    const QByteArray block = pattern(2048, 3);
    // Builds a DfuSe erase command: 0x41, then the address with its lowest byte first. 0x08004123
    // becomes 41 23 41 00 08.
    auto erase = [](quint32 address) {
        QByteArray command(1, char(0x41));
        for (int i = 0; i < 4; ++i)
            command += char((address >> (8 * i)) & 0xFF);
        return command;
    };
    // SET_ADDRESS has the same layout as the erase command, so only the first byte is exchanged.
    QByteArray setOtp = erase(kOtpBase);
    setOtp[0] = char(0x21);

    // The OTP address is a valid one, but setting 0 is selected and covers the flash only, so it
    // must be refused.
    QTest::newRow("set address outside the alternate setting")
        << 0 << char(0x00) << setOtp << 0u << none << false << 0u << kErrTarget << 0 << 0;
    // Offset 0x4123 divided by 0x4000 is 1, so the sector runs from 0x4000 to 0x8000. The flash
    // starts as 0x00 here, which makes the erased bytes stand out.
    QTest::newRow("erase at an unaligned address erases its 16 KiB sector")
        << 0 << char(0x00) << erase(0x08004123) << 0u << none << false << 0u << quint8(0) << 0x4000
        << 0x8000;
    // Offset 0x1FFFF is the last one below 0x20000 and still belongs to sector 4, which begins at
    // 0x10000. An off-by-one in the sector limits would erase the 128 KiB sector after it.
    QTest::newRow("erase of the 64 KiB sector by its last byte")
        << 0 << char(0x00) << erase(0x0801FFFF) << 0u << none << true << 550u << quint8(0)
        << 0x10000 << 0x20000;
    QTest::newRow("erase of a 128 KiB sector") << 0 << char(0x00) << erase(0x080E0000) << 0u << none
                                               << true << 1000u << quint8(0) << 0xE0000 << 0x100000;
    // 0x08100000 is the first address after the 1 MiB of flash, the closest one that has to be
    // refused.
    QTest::newRow("erase outside the flash") << 0 << char(0x00) << erase(0x08100000) << 0u << none
                                             << false << 0u << kErrTarget << 0 << 0;
    // The address lies in flash, yet the erase must fail because the selected setting is not the
    // flash one.
    QTest::newRow("erase on the OTP alternate setting")
        << 2 << char(0x00) << erase(0x08000000) << 0u << none << false << 0u << kErrTarget << 0
        << 0;
    QTest::newRow("write into erased flash") << 0 << char(0xFF) << none << 0x08000800u << block
                                             << false << 0u << quint8(0) << 0x800 << 0x1000;
    QTest::newRow("write with realistic timing") << 0 << char(0xFF) << none << 0x08000800u << block
                                                 << true << 104u << quint8(0) << 0x800 << 0x1000;
    // With all bits already 0 the block cannot be programmed without an erase, and the old bytes
    // have to stay.
    QTest::newRow("write over programmed flash")
        << 0 << char(0x00) << none << 0x08000800u << block << false << 0u << kErrProg << 0 << 0;
    // 0x080FFC00 + 0x800 is 0x08100400, so half the block would fit. None of it may be written:
    // the block is refused as a whole.
    QTest::newRow("write past the end of the flash")
        << 0 << char(0xFF) << none << 0x080FFC00u << block << false << 0u << kErrAddress << 0 << 0;
    QTest::newRow("write to the option bytes")
        << 1 << char(0xFF) << none << 0x1FFFC000u << QByteArray(16, char(0)) << false << 0u
        << kErrTarget << 0 << 0;
}

void TestEmulatedDevice::dfuseCommand()
{
    QFETCH(int, alt);
    QFETCH(char, flashFill);
    QFETCH(QByteArray, command);
    QFETCH(quint32, address);
    QFETCH(QByteArray, data);
    QFETCH(bool, realistic);
    QFETCH(quint32, pollMs);
    QFETCH(quint8, status);
    QFETCH(int, changedFrom);
    QFETCH(int, changedTo);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray flashBefore(kFlashSize, flashFill);
    QVERIFY(writeAll(dir.filePath(QStringLiteral("flash.in")), flashBefore));
    // The device has to exist before the library starts, as libusb_init() reads its configuration
    // and the claim loads its memory.
    QVERIFY(initDevice(
        dir.path(),
        {QStringLiteral("--flash"), dir.filePath(QStringLiteral("flash.in")),
         QStringLiteral("--set"),
         QStringLiteral("timing=%1")
             .arg(realistic ? QStringLiteral("realistic") : QStringLiteral("instant"))}));

    Usb usb;
    QVERIFY2(usb.load(), qPrintable(usb.library.errorString()));
    // Must come before init(), which reads the variable when it creates the session and does not
    // look at it again.
    qputenv("EMULATED_DFU_STATE", QFile::encodeName(dir.path()));
    libusb_context *context = nullptr;
    libusb_device_handle *handle = nullptr;
    // A failed check returns from the test at once, so this guard does the cleanup. Close comes
    // before exit, as it saves the state and frees the lock. Exit then deletes the session; one
    // left alive would give the next row this row's device. The guard is declared after dir and
    // usb, so it runs while both still exist.
    auto release = qScopeGuard([&] {
        if (handle)
            usb.close(handle);
        if (context)
            usb.exit(context);
        qunsetenv("EMULATED_DFU_STATE");
    });
    QCOMPARE(usb.init(&context), 0);
    libusb_device **devices = nullptr;
    QCOMPARE(int(usb.getDeviceList(context, &devices)), 1);
    QCOMPARE(usb.open(devices[0], &handle), 0);
    // Only the array is freed; the device it pointed to belongs to the library, and the handle
    // stays valid.
    usb.freeDeviceList(devices, 1);
    // Claiming comes before the alternate setting, which is refused on an unclaimed handle. It
    // also takes the lock and loads the memory from the state folder.
    QCOMPARE(usb.claim(handle, 0), 0);
    QCOMPARE(usb.setAlt(handle, 0, alt), 0);

    QByteArray request = command;
    quint16 blockNumber = 0;
    if (request.isEmpty()) {
        // A data block carries no address of its own, so the address pointer has to be set first,
        // by a download of its own that must be seen through to dfuDNLOAD-IDLE.
        QByteArray setAddress(1, char(0x21));
        for (int i = 0; i < 4; ++i)
            setAddress += char((address >> (8 * i)) & 0xFF);
        // 0x21 is host to device, class, interface, and request 1 is DNLOAD with the block number
        // as its value. On success the call returns the number of bytes taken.
        QCOMPARE(usb.control(handle, 0x21, 1, 0, 0, reinterpret_cast<uchar *>(setAddress.data()),
                             quint16(setAddress.size()), 5000),
                 setAddress.size());
        QCOMPARE(getStatus(usb, handle).state, kDfuDnBusy);
        const Status idle = getStatus(usb, handle);
        QCOMPARE(idle.state, kDfuDnloadIdle);
        QCOMPARE(idle.status, quint8(0));
        request = data;
        // In DfuSe, block 0 holds commands and data begin at block 2, which goes exactly to the
        // address set: 0x08000800 lands at flash offset 0x800.
        blockNumber = 2;
    }
    // Success here means only that the bytes were taken. Even a request that will be refused
    // passes this point; the refusal shows in the second status below.
    QCOMPARE(usb.control(handle, 0x21, 1, blockNumber, 0, reinterpret_cast<uchar *>(request.data()),
                         quint16(request.size()), 5000),
             request.size());
    const Status busy = getStatus(usb, handle);
    // A full GETSTATUS reply is six bytes; fewer would leave fields of the decoded status at zero.
    QCOMPARE(busy.result, 6);
    QCOMPARE(busy.state, kDfuDnBusy);
    QCOMPARE(busy.pollMs, pollMs);
    const Status outcome = getStatus(usb, handle);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.state, status == 0 ? kDfuDnloadIdle : kDfuError);
    // From here the cleanup is done by hand, because the files are complete only after close and
    // exit. Without the dismissal the guard would close the handle a second time.
    release.dismiss();
    usb.close(handle);
    usb.exit(context);
    qunsetenv("EMULATED_DFU_STATE");

    const QByteArray flashAfter = readAll(dir.filePath(QStringLiteral("flash.bin")));
    QCOMPARE(flashAfter.size(), kFlashSize);
    QByteArray expected = flashBefore;
    // The range and its replacement are equally long, so the size stays 1 MiB: 2048 data bytes for
    // 0x800 to 0x1000, or 16384 bytes of 0xFF for an erase of 0x4000 to 0x8000. Comparing the
    // whole flash also catches changes outside the range.
    if (changedTo > changedFrom)
        expected.replace(changedFrom, changedTo - changedFrom,
                         command.isEmpty() ? data
                                           : QByteArray(changedTo - changedFrom, char(0xFF)));
    QCOMPARE(flashAfter, expected);
}

#endif

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included after it.
UPGRADER_TEST_MAIN(TestEmulatedDevice)
#include "tst_emulateddevice.moc"
