/*
 * Runs the simulator's shell script as a child process and checks its exit code, its output and
 * the memory it hands back. A test usually selects a prepared configuration first. The script
 * keeps its state at a path inside a temporary folder, so later calls in the same test see the
 * same device and what earlier calls did to it. Expected memory comes from the image builder or
 * from the carried firmware image, and is compared with the file that an upload wrote. On Windows
 * a class of the same name merely skips.
 */
#include "common/testmain.h"

#include "dfu/selftest.h"

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSet>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
// Shares its name with the class in the other branch, so that the test main and the moc include at
// the end serve both platforms.
class TestSimulatorScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip raised in initTestCase skips the whole class, so the run is reported as skipped
        // instead of failed.
        QSKIP("the simulator is a bash script, and Wine has no Windows bash on PATH to run it");
    }
};
#else

namespace {

// SIMULATOR_DIR has to be a string literal, since the compiler joins it with the file name.
const QString script = QStringLiteral(SIMULATOR_DIR "/dfu-util_simulator.sh");
const QString carriedImage = QStringLiteral(CARRIED_FIRMWARE_BIN);
const QString carriedDfuImage = QStringLiteral(CARRIED_FIRMWARE_DFU);
// Has to equal the size of the carried file in bytes. The download test also expects this number
// as text in the tool's output, so a new image means changing both.
constexpr int carriedSize = 403300;
// The carried image's information block: at 392, 72 bytes of head, four detail pairs, end marker.
constexpr int infoBlockEnd = 392 + 72 + 4 * 64 + 4;

// Shared on purpose by several configurations: "default", "other_product_same_serial" and one of
// the two devices in "two_devices".
const QString defaultSerial = QStringLiteral("3574364C3034");

// The alternate settings of an STM32F4 ROM boot loader, by number.
const QStringList altNames = {
    QStringLiteral("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"),
    QStringLiteral("@Option Bytes  /0x1FFFC000/01*016 e"),
    QStringLiteral("@OTP Memory /0x1FFF7800/01*512 e,01*016 e"),
    QStringLiteral("@Device Feature/0xFFFF0000/01*004 e"),
};

// The image builder options the prepared devices' memory was made with.
const QStringList k20Previous = {"--revision", "2.3.0",
                                 "--seed",     "0x230",
                                 "--detail",   "Build date=2026-05-12",
                                 "--detail",   "Hardware=K20 main board rev. C",
                                 "--detail",   "Bootloader=STM32F4 ROM DFU",
                                 "--detail",   "Protocol=3",
                                 "--size",     "396116"};
// Options for the flash of the "other_product" configuration. They have to reproduce that memory
// byte for byte, so a changed seed, detail or size fails the memory test.
const QStringList kest10 = {"--type",     "3",
                            "--name",     "Kest-10 Linkra firmware",
                            "--revision", "3.1.0",
                            "--seed",     "0x310",
                            "--detail",   "Build date=2026-08-03",
                            "--detail",   "Hardware=Kest-10 board rev. B",
                            "--size",     "251904"};
// The type here, 0x42, is also the one passed as --otp-type for this configuration, so flash and
// OTP name the same product.
const QStringList unknownProduct = {
    "--type", "0x42", "--name",   "Velmora prototype firmware", "--revision", "0.9.0",
    "--seed", "0x90", "--detail", "Build date=2026-01-20",      "--size",     "180224"};
// An image built without the information block, for a device whose flash holds firmware that does
// not describe itself.
const QStringList k20WithoutInfo = {"--no-info", "--seed", "0x5A5A", "--size", "388000"};

// What one call of the script left behind, collected after the process has ended.
struct Run
{
    // Stays -1 if the script could not be started, crashed or ran out of time. No test expects -1,
    // so such a run cannot pass for a real exit code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A file that cannot be opened reads as empty, just like an empty file. Two failed reads would
// therefore compare equal, which is why tests also check a size or compare with known content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class TestSimulatorScript : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> dir;

    QString path(const QString &name) const { return dir->filePath(name); }
    // The file is not created here: the script makes it on first use, and
    // freshStateIsPrivateAndDefault relies on its absence before that.
    QString statePath() const { return path(QStringLiteral("state")); }

    // All calls of the script go through here. The switches for the simulator come first and the
    // arguments of the imitated tool follow, for example: --dfu-util-command list --fast-progress
    // -d 0483 -l.
    Run run(const QString &command, const QStringList &arguments, bool fast = true) const
    {
        QProcess process;
        // Starts from the system environment because the script still needs PATH and the like; an
        // environment holding just the one variable would replace all of it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps the state in this test's temporary folder, so tests neither disturb each other nor
        // touch a state the user has.
        environment.insert(QStringLiteral("VELMORA_SIMULATOR_STATE"), statePath());
        process.setProcessEnvironment(environment);
        QStringList all{QStringLiteral("--dfu-util-command"), command};
        if (fast)
            all << QStringLiteral("--fast-progress");
        process.start(script, all + arguments);
        Run result;
        // waitForFinished also returns false when the process never started. The limit of two
        // minutes leaves room for runs with real timing; on a timeout the QProcess destructor
        // kills the script.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    // Makes a prepared configuration the current one for the calls that follow. It returns the run
    // instead of checking it, because badConfigurationNames needs the failure.
    Run select(const QString &name) const
    {
        return run(QStringLiteral("setup_prepared_config"), {name});
    }
    Run listing(bool fast = true) const
    {
        return run(QStringLiteral("list"), {"-d", "0483", "-l"}, fast);
    }
    // The target must not exist yet, as the script refuses to overwrite a file. Tests that upload
    // more than once therefore use a new name each time.
    Run upload(const QString &command, int alt, const QString &area, const QString &target) const
    {
        return run(command, {"-d", "0483", "-a", QString::number(alt), "-s", area, "-U", target});
    }
    // Alternate setting 2 is the OTP memory in altNames, and the area is its first 512 bytes, the
    // size the image builder's OTP file has too.
    Run uploadOtp(const QString &target) const
    {
        return upload(QStringLiteral("upload_OTP"), 2, QStringLiteral("0x1FFF7800:512"), target);
    }
    // Reads from the start of the flash. The size may reach beyond the image, which the memory
    // test uses to look at the erased part.
    Run uploadFlash(int size, const QString &target) const
    {
        return upload(QStringLiteral("upload_FW"), 0, QStringLiteral("0x08000000:%1").arg(size),
                      target);
    }
    // The "leave" modifier makes the device quit DFU mode after the write, so it is missing from
    // listings for a while. downloadWithoutLeaveStays covers the call without it.
    Run download(const QString &image) const
    {
        return run(QStringLiteral("download_FW"),
                   {"-d", "0483", "-a", "0", "-s", "0x08000000:leave", "-D", image});
    }

    // Drops the banner and anything else that is not a device line. One device gives one line per
    // alternate setting, so the count is not the number of devices.
    static QStringList foundLines(const QByteArray &out)
    {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Found")))
                lines << line;
        return lines;
    }
    // The serial numbers of a listing, each once, in order.
    QStringList listedSerials() const
    {
        QStringList serials;
        for (const QString &line : foundLines(listing().out)) {
            // Takes what follows the opening quote and cuts the closing one: serial="3574364C3034"
            // becomes 3574364C3034. This needs the serial to be the last field of the line.
            const QString serial = line.section(QStringLiteral("serial=\""), 1).chopped(1);
            // Comparing with the last entry is enough because the lines of one device stand
            // together: four lines with one serial give one entry. A serial that came back after
            // another one would be listed twice.
            if (serials.isEmpty() || serials.last() != serial)
                serials << serial;
        }
        return serials;
    }
    // Builds into one file name that is used again and again, and returns the content, so a caller
    // may build OTP and flash in turn.
    QByteArray built(const QStringList &arguments) const
    {
        const QString file = path(QStringLiteral("built.bin"));
        // Removes the previous result, so that an old image cannot be read as the new one.
        QFile::remove(file);
        QProcess builder;
        builder.start(QStringLiteral(IMAGEBUILDER_PATH), arguments + QStringList{file});
        // A builder that fails gives an empty array. Callers that compare the result check its
        // size first, or compare it with data known not to be empty.
        if (!builder.waitForFinished() || builder.exitCode() != 0)
            return {};
        return readAll(file);
    }
    QByteArray builtFlash(const QStringList &arguments) const
    {
        return built(arguments + QStringList{"--bin"});
    }
    QByteArray builtOtp(const QStringList &arguments) const
    {
        return built(arguments + QStringList{"--otp"});
    }

private slots:
    // A new folder for every test function and data row, so each starts without a state file and
    // without files from earlier uploads.
    void init()
    {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
    }
    void cleanup() { dir.reset(); }

    void version()
    {
        const Run result = run(QStringLiteral("version"), {"-V"}, false);
        QCOMPARE(result.exitCode, 0);
        // Compares the whole output, so even an additional line or a missing line break fails.
        QCOMPARE(QString::fromUtf8(result.out), expectedVersionBanner);
        QVERIFY(result.err.isEmpty());
    }

    void freshStateIsPrivateAndDefault()
    {
        QVERIFY(!QFile::exists(statePath()));
        // No configuration was selected, so this listing is the call that creates the state file
        // and settles on the default device.
        QCOMPARE(listedSerials(), QStringList{defaultSerial});
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Masks out the owner's bits: the group and others must have no access at all, whatever
        // the umask of the machine would allow.
        QCOMPARE(QFile::permissions(statePath()) & others, QFile::Permissions());
        QVERIFY(QFile::permissions(statePath()) & QFile::WriteOwner);
    }

    void list_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<int>("alternateSettings");
        QTest::addColumn<bool>("fast");
        QTest::newRow("default") << "default" << QStringList{defaultSerial} << 4 << true;
        // Runs the same listing without --fast-progress, to show that the timing does not change
        // the output.
        QTest::newRow("default, real timing")
            << "default" << QStringList{defaultSerial} << 4 << false;
        QTest::newRow("up_to_date") << "up_to_date" << QStringList{"335A36863335"} << 4 << true;
        QTest::newRow("flash_differs")
            << "flash_differs" << QStringList{"3574364C3142"} << 4 << true;
        QTest::newRow("blank_otp") << "blank_otp" << QStringList{"3574364C3250"} << 4 << true;
        QTest::newRow("other_product")
            << "other_product" << QStringList{"2F8B16A43037"} << 4 << true;
        QTest::newRow("other_product_same_serial")
            << "other_product_same_serial" << QStringList{defaultSerial} << 4 << true;
        QTest::newRow("unknown_type") << "unknown_type" << QStringList{"2F8B16A43138"} << 4 << true;
        QTest::newRow("no_fw_info") << "no_fw_info" << QStringList{"3574364C3361"} << 4 << true;
        // Zero serials times four alternate settings expects zero lines; the call itself still has
        // to succeed.
        QTest::newRow("no_device") << "no_device" << QStringList{} << 4 << true;
        // The order matters here, as the test matches serials to lines by position.
        QTest::newRow("two_devices, last found first")
            << "two_devices" << QStringList{"335A36863335", defaultSerial} << 4 << true;
        // One alternate setting is missing, so three lines are expected, numbered 2 down to 0.
        QTest::newRow("invalid_device")
            << "invalid_device" << QStringList{"3574364C3472"} << 3 << true;
        QTest::newRow("otp_upload_fails")
            << "otp_upload_fails" << QStringList{"3574364C3583"} << 4 << true;
        QTest::newRow("download_fails")
            << "download_fails" << QStringList{"3574364C3694"} << 4 << true;
        QTest::newRow("readback_short")
            << "readback_short" << QStringList{"3574364C37A5"} << 4 << true;
        QTest::newRow("hang") << "hang" << QStringList{"3574364C38B6"} << 4 << true;
    }
    void list()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, serials);
        QFETCH(int, alternateSettings);
        QFETCH(bool, fast);
        const Run selected = select(config);
        QCOMPARE(selected.exitCode, 0);
        QVERIFY(selected.out.contains(config.toUtf8()));

        const Run result = listing(fast);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith(expectedVersionBanner.toUtf8()));
        const QStringList lines = QString::fromUtf8(result.out.mid(expectedVersionBanner.size()))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Everything behind the banner has to be a device line; a stray message would make the two
        // lists differ.
        QCOMPARE(lines, foundLines(result.out));
        QCOMPARE(lines.size(), serials.size() * alternateSettings);

        // Anchored at both ends, so an additional or reordered field fails. The captures are the
        // device number, the alternate setting, its name and the serial.
        const QRegularExpression shape(
            QStringLiteral("^Found DFU: \\[0483:df11\\] ver=2200, devnum=(\\d+), cfg=1, intf=0, "
                           "path=\"\\d+-\\d+(?:\\.\\d+)*\", alt=(\\d), name=\"([^\"]*)\", "
                           "serial=\"([0-9A-F]{12})\"$"));
        QStringList devnums;
        for (int i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = shape.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            const int alt = alternateSettings - 1 - i % alternateSettings;
            QCOMPARE(match.captured(2).toInt(), alt);
            QCOMPARE(match.captured(3), altNames[alt]);
            QCOMPARE(match.captured(4), serials[i / alternateSettings]);
            // The first line of a device records its number and the others must repeat it.
            if (i % alternateSettings == 0)
                devnums << match.captured(1);
            else
                QCOMPARE(match.captured(1), devnums.last());
        }
        // Turning the list into a set drops duplicates, so equal sizes mean that no two devices
        // share a number.
        QCOMPARE(QSet<QString>(devnums.cbegin(), devnums.cend()).size(), devnums.size());
    }

    void memory_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("otp");
        QTest::addColumn<QStringList>("flash");
        QTest::newRow("default") << "default" << QStringList{} << k20Previous;
        // An empty list leaves the image builder at its defaults, for OTP and flash alike.
        QTest::newRow("up_to_date") << "up_to_date" << QStringList{} << QStringList{};
        QTest::newRow("blank_otp") << "blank_otp" << QStringList{"--otp-blank"} << k20Previous;
        QTest::newRow("other_product")
            << "other_product" << QStringList{"--otp-type", "3"} << kest10;
        QTest::newRow("unknown_type")
            << "unknown_type" << QStringList{"--otp-type", "0x42"} << unknownProduct;
        QTest::newRow("no_fw_info") << "no_fw_info" << QStringList{} << k20WithoutInfo;
        QTest::newRow("invalid_device") << "invalid_device" << QStringList{} << k20Previous;
        QTest::newRow("download_fails") << "download_fails" << QStringList{} << k20Previous;
    }
    // The simulated memory is what the image builder writes; flash beyond the image is erased.
    void memory()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, otp);
        QFETCH(QStringList, flash);
        QCOMPARE(select(config).exitCode, 0);

        const QString otpFile = path(QStringLiteral("otp.bin"));
        const Run otpRun = uploadOtp(otpFile);
        QCOMPARE(otpRun.exitCode, 0);
        QVERIFY(otpRun.out.contains("Upload done."));
        const QByteArray expectedOtp = builtOtp(otp);
        // Rules out a failed build, whose empty result would compare equal to an unreadable
        // upload.
        QCOMPARE(expectedOtp.size(), 512);
        QCOMPARE(readAll(otpFile), expectedOtp);

        const QByteArray image = builtFlash(flash);
        // Makes sure that the build worked and that the first 2048 bytes lie wholly inside the
        // image.
        QVERIFY(image.size() > 2048);
        const QString head = path(QStringLiteral("head.bin"));
        QCOMPARE(uploadFlash(2048, head).exitCode, 0);
        QCOMPARE(readAll(head), image.left(2048));

        const QString whole = path(QStringLiteral("whole.bin"));
        // Asks for 100 bytes more than the image has, to see what the flash holds behind it.
        QCOMPARE(uploadFlash(image.size() + 100, whole).exitCode, 0);
        const QByteArray readBack = readAll(whole);
        QCOMPARE(readBack.size(), image.size() + 100);
        QVERIFY(readBack.startsWith(image));
        // Erased flash reads as 0xFF, so the bytes behind the image must be neither zeros nor
        // remains of another image.
        QCOMPARE(readBack.mid(image.size()), QByteArray(100, char(0xFF)));
    }

    void upToDateHoldsTheCarriedImage()
    {
        const QByteArray carried = readAll(carriedImage);
        QCOMPARE(carried.size(), carriedSize);
        QCOMPARE(select(QStringLiteral("up_to_date")).exitCode, 0);
        const QString target = path(QStringLiteral("read.bin"));
        QCOMPARE(uploadFlash(carriedSize, target).exitCode, 0);
        QVERIFY(readAll(target) == carried);
    }

    void flashDiffersBehindTheInformationBlock()
    {
        const QByteArray carried = readAll(carriedImage);
        QCOMPARE(select(QStringLiteral("flash_differs")).exitCode, 0);
        const QString target = path(QStringLiteral("read.bin"));
        QCOMPARE(uploadFlash(carriedSize, target).exitCode, 0);
        const QByteArray readBack = readAll(target);
        // Also keeps the loop below in range, as it indexes both arrays by the size of the carried
        // one.
        QCOMPARE(readBack.size(), carried.size());
        QList<int> differing;
        for (int i = 0; i < carried.size(); ++i)
            if (readBack[i] != carried[i])
                differing << i;
        QCOMPARE(differing.size(), 1);
        // The information block ends at 392 + 72 + 256 + 4 = 724. A difference at 724 or later
        // leaves the block intact, so the version information alone cannot reveal it; only a
        // comparison of the whole image does.
        QVERIFY(differing.first() >= infoBlockEnd);
    }

    void readBackComesBackShort()
    {
        QCOMPARE(select(QStringLiteral("readback_short")).exitCode, 0);
        const QString head = path(QStringLiteral("head.bin"));
        // The short read of the head must still be complete: only the large read is cut.
        QCOMPARE(uploadFlash(2048, head).exitCode, 0);
        QCOMPARE(readAll(head).size(), 2048);
        const QString whole = path(QStringLiteral("whole.bin"));
        const Run result = uploadFlash(carriedSize, whole);
        // The tool reports success although bytes are missing, so a caller has to check the size
        // of the file and not just the exit code.
        QCOMPARE(result.exitCode, 0);
        const QByteArray readBack = readAll(whole);
        QVERIFY(readBack.size() > 2048);
        QVERIFY(readBack.size() < carriedSize);
        QCOMPARE(readBack.left(2048), readAll(head));
    }

    void uploadRefusesAnExistingTarget()
    {
        const QString target = path(QStringLiteral("uploaded_OTP.bin"));
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // Known content, so the last check can tell that the refused upload left the file as it
        // was.
        existing.write("earlier");
        existing.close();
        const Run result = uploadOtp(target);
        QCOMPARE(result.exitCode, 73);
        QCOMPARE(
            QString::fromUtf8(result.err),
            QStringLiteral("dfu-util: Cannot open file %1 for writing: File exists\n").arg(target));
        QCOMPARE(readAll(target), QByteArray("earlier"));
    }

    void uploadFailures_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("OTP upload fails") << "otp_upload_fails"
                                          << "upload_OTP" << 74 << "Error during special command";
        // The fault is limited to the OTP area, so a flash upload from the same device has to
        // succeed.
        QTest::newRow("flash upload of that device works") << "otp_upload_fails"
                                                           << "upload_FW" << 0 << "";
        QTest::newRow("no device") << "no_device"
                                   << "upload_OTP" << 74 << "No DFU capable USB device available";
        QTest::newRow("two devices")
            << "two_devices"
            << "upload_FW" << 74 << "More than one DFU capable USB device found";
        QTest::newRow("three alternate settings, OTP still there") << "invalid_device"
                                                                   << "upload_OTP" << 0 << "";
    }
    void uploadFailures()
    {
        QFETCH(QString, config);
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QCOMPARE(select(config).exitCode, 0);
        const QString target = path(QStringLiteral("target.bin"));
        // The flash branch asks for 2048 bytes, which is the size checked further down for a
        // successful upload.
        const Run result = command == QStringLiteral("upload_OTP")
                               ? uploadOtp(target)
                               : upload(command, 0, QStringLiteral("0x08000000:2048"), target);
        QCOMPARE(result.exitCode, exitCode);
        if (exitCode == 0) {
            QVERIFY(result.err.isEmpty());
            QCOMPARE(QFile(target).size(), command == QStringLiteral("upload_OTP") ? 512 : 2048);
        } else {
            // Compares the beginning only, so the rows need not spell out the rest of the message.
            QVERIFY2(result.err.startsWith("dfu-util: " + message.toUtf8()),
                     result.err.constData());
            QVERIFY(!result.out.contains("Upload done."));
        }
    }

    // An upgrade as the program runs it: the device leaves DFU mode, comes back with the same
    // serial at a new address, and then holds the image.
    void downloadLeavesAndComesBack()
    {
        const QByteArray carried = readAll(carriedImage);
        QCOMPARE(select(QStringLiteral("default")).exitCode, 0);
        // Built from the builder's defaults before the download, to show at the end that writing
        // the flash did not alter the OTP memory.
        const QByteArray otpBefore = builtOtp({});
        // Cuts the number out of the first device line: "devnum=7, cfg=1" gives "7". value(0)
        // yields an empty string if there is no line, where an index would be out of range.
        const QString devnumBefore = foundLines(listing().out)
                                         .value(0)
                                         .section(QStringLiteral("devnum="), 1)
                                         .section(',', 0, 0);

        const Run result = download(carriedImage);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith(expectedVersionBanner.toUtf8()));
        QVERIFY(result.out.contains("Downloading to address = 0x08000000, size = 403300\n"));
        QVERIFY(result.out.contains("] 100%       403300 bytes\nDownload done.\n"));
        // The carriage return shows that the progress bar is redrawn in place, so a reader of this
        // output cannot rely on line breaks alone.
        QVERIFY(result.out.contains("\rDownload\t["));
        QVERIFY(result.out.endsWith("Transitioning to dfuMANIFEST state\n"));

        // Gone while it runs its firmware.
        QVERIFY(foundLines(listing().out).isEmpty());
        // These checks have to follow the download directly, because the device comes back by
        // itself after a while.
        QCOMPARE(uploadOtp(path(QStringLiteral("gone.bin"))).exitCode, 74);

        // Each try runs the script again, until the device is listed or 20 seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(listedSerials(), QStringList{defaultSerial}, 20000);
        const QString devnumAfter = foundLines(listing().out)
                                        .value(0)
                                        .section(QStringLiteral("devnum="), 1)
                                        .section(',', 0, 0);
        // A device that enumerates again gets a new number, so callers must recognise it by its
        // serial.
        QVERIFY(devnumAfter != devnumBefore);

        const QString readBack = path(QStringLiteral("read.bin"));
        QCOMPARE(uploadFlash(carriedSize, readBack).exitCode, 0);
        QVERIFY(readAll(readBack) == carried);
        const QString otp = path(QStringLiteral("otp.bin"));
        QCOMPARE(uploadOtp(otp).exitCode, 0);
        QCOMPARE(readAll(otp), otpBefore);
    }

    void downloadWithoutLeaveStays()
    {
        QCOMPARE(select(QStringLiteral("default")).exitCode, 0);
        const Run result = run(QStringLiteral("download_FW"),
                               {"-d", "0483", "-a", "0", "-s", "0x08000000", "-D", carriedImage});
        QCOMPARE(result.exitCode, 0);
        // Listed at once, without waiting: without "leave" the device never goes away.
        QCOMPARE(listedSerials(), QStringList{defaultSerial});
    }

    // The download breaks off after the sectors were erased and the head was written: the device
    // stays in DFU mode and its flash holds neither the old nor the new firmware.
    void downloadFails()
    {
        const QByteArray carried = readAll(carriedImage);
        QCOMPARE(select(QStringLiteral("download_fails")).exitCode, 0);
        const Run result = download(carriedImage);
        QCOMPARE(result.exitCode, 74);
        QVERIFY(result.err.contains("dfu-util: Error during download get_status\n"));
        QVERIFY(!result.out.contains("Download done."));
        // Also a single listing without a retry, as the device must not have left DFU mode after
        // the failure.
        QCOMPARE(listedSerials(), QStringList{QStringLiteral("3574364C3694")});

        const QString target = path(QStringLiteral("read.bin"));
        QCOMPARE(uploadFlash(carriedSize, target).exitCode, 0);
        const QByteArray readBack = readAll(target);
        QCOMPARE(readBack.size(), carriedSize);
        QVERIFY(readBack != carried);
        // The head is already the new one, so reading only the first 2048 bytes would make the
        // broken flash look like a finished upgrade.
        QCOMPARE(readBack.left(2048), carried.left(2048));
        // The end was erased but never written, which shows that the download stopped part of the
        // way.
        QVERIFY(readBack.endsWith(QByteArray(1024, char(0xFF))));
    }

    void downloadErrors_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("DfuSe file")
            << carriedDfuImage << 64 << "This is a DfuSe file, not meant for raw download";
        QTest::newRow("missing file") << "/nonexistent/firmware.bin" << 66
                                      << "Cannot open file /nonexistent/firmware.bin for reading";
    }
    void downloadErrors()
    {
        QFETCH(QString, image);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Starts from the device that already holds the carried image, so the comparison at the
        // end shows that the flash was left alone.
        QCOMPARE(select(QStringLiteral("up_to_date")).exitCode, 0);
        const Run result = download(image);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains("dfu-util: " + message.toUtf8()), result.err.constData());
        // Nothing was written and the device did not leave DFU mode.
        QCOMPARE(listedSerials(), QStringList{QStringLiteral("335A36863335")});
        const QString target = path(QStringLiteral("read.bin"));
        QCOMPARE(uploadFlash(carriedSize, target).exitCode, 0);
        QVERIFY(readAll(target) == readAll(carriedImage));
    }

    void badConfigurationNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << "no_such_config";
        // A path that leads back to an existing configuration: it has to be refused for its form,
        // even though the file can be found.
        QTest::newRow("outside the folder") << "../simulator/configs/up_to_date";
        QTest::newRow("empty") << "";
    }
    void badConfigurationNames()
    {
        QFETCH(QString, name);
        // Selects a valid configuration first, so the listing at the end can show that a refused
        // name leaves the earlier choice in place.
        QCOMPARE(select(QStringLiteral("default")).exitCode, 0);
        const Run result = select(name);
        QVERIFY(result.exitCode != 0);
        QVERIFY(result.err.contains("up_to_date"));
        QCOMPARE(listedSerials(), QStringList{defaultSerial});
    }

    void unknownCommand()
    {
        const Run result = run(QStringLiteral("erase"), {});
        QCOMPARE(result.exitCode, 64);
        // The refusal must not write to standard output, where a caller could take it for a
        // result.
        QVERIFY(result.out.isEmpty());
    }
};

#endif

UPGRADER_TEST_MAIN(TestSimulatorScript)
#include "tst_simulatorscript.moc"
