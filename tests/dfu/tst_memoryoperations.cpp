/*
 * Tests the helpers that remove, measure and compare image files and that send a firmware image to
 * flash or read it back and judge it. A FakeDfu takes the place of the tool: a test gives it flash
 * contents, a run to fail and text for stderr, calls the helper, then compares the result and
 * often the recorded command lines as well. Methods ending in _data fill rows, and Qt Test runs
 * the method of the same base name once per row. Each run builds its own temporary folder or
 * FakeDfu, so no files pass from one row to the next.
 */
#include "common/fakedfu.h"
#include "common/logcapture.h"
#include "common/testmain.h"

#include "dfu/memoryoperations.h"
#include "payload/workdir.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// Returns false when the file cannot be opened or takes fewer bytes than given. An existing file
// is replaced, and the local QFile closes on return, before the caller passes the path on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Gives the same bytes for the same size, so two calls can stand for two equal files, and
// image(4999) is exactly the start of image(5000). Because 131 is odd, 256 consecutive bytes hold
// each value once; a shifted or repeated piece therefore shows up in a comparison unless it moved
// by a multiple of 256.
QByteArray image(int size)
{
    QByteArray bytes(size, '\0');
    // The values start 7, 138, 13: for i = 2 the sum is 269, and the mask leaves 13.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xFF);
    return bytes;
}

// Works on its own copy, so the caller's array stays as it was. The index must lie inside the
// array.
QByteArray withByteFlipped(QByteArray bytes, int index)
{
    // Inverting all eight bits guarantees a different value whatever the byte was: 0x07 becomes
    // 0xF8.
    bytes[index] = char(~bytes.at(index));
    return bytes;
}

// The arguments that flash reads and flash downloads start with. Tests append -s with an address,
// then -U or -D with a file.
const QStringList flashHead = {QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                               QStringLiteral("0")};

} // namespace

class TestMemoryOperations : public QObject
{
    Q_OBJECT

private slots:
    void removeExistingFileOnlyRemovesFiles();
    void fileSizeOfFiles();
    void filesEqual_data();
    // This slot and verifyFirmware share their names with the free functions under test. Calls
    // from inside the class need the leading ::, or lookup stops at the member, which takes no
    // arguments.
    void filesEqual();
    void verifyFirmware_data();
    void verifyFirmware();
    void verifyCarriedImage();
    void downloadFirmwareReturnsExitCode_data();
    void downloadFirmwareReturnsExitCode();
    void toolThatCannotStart();
};

void TestMemoryOperations::removeExistingFileOnlyRemovesFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("file.bin"));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(writeFile(file, "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    removeExistingFile(file);
    removeExistingFile(folder);
    removeExistingFile(dir.filePath(QStringLiteral("missing.bin")));
    QVERIFY(!QFile::exists(file));
    // The folder is empty, so a plain directory removal would have succeeded; it survives because
    // it is not a file.
    QVERIFY(QFileInfo(folder).isDir());
}

void TestMemoryOperations::fileSizeOfFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("empty")), QByteArray()));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("some")), image(1234)));
    // A missing file gives -1, which keeps it apart from an existing file of 0 bytes.
    QCOMPARE(fileSize(dir.filePath(QStringLiteral("missing"))), -1);
    QCOMPARE(fileSize(dir.filePath(QStringLiteral("empty"))), 0);
    QCOMPARE(fileSize(dir.filePath(QStringLiteral("some"))), 1234);
}

void TestMemoryOperations::filesEqual_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("aExists");
    QTest::addColumn<bool>("bExists");
    QTest::addColumn<bool>("equal");

    QTest::newRow("identical") << image(5000) << image(5000) << true << true << true;
    // Index 4999 is the last byte, so a comparison that stops early would miss it.
    QTest::newRow("one byte different")
        << image(5000) << withByteFlipped(image(5000), 4999) << true << true << false;
    QTest::newRow("first byte different")
        << image(5000) << withByteFlipped(image(5000), 0) << true << true << false;
    // One file is the exact beginning of the other here, so only the length tells them apart.
    QTest::newRow("b shorter") << image(5000) << image(4999) << true << true << false;
    QTest::newRow("b longer") << image(5000) << image(5001) << true << true << false;
    // Two empty files do not count as equal: there is nothing that a match could confirm.
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true << true << false;
    QTest::newRow("a missing") << QByteArray() << image(10) << false << true << false;
    QTest::newRow("b missing") << image(10) << QByteArray() << true << false << false;
}

void TestMemoryOperations::filesEqual()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, aExists);
    QFETCH(bool, bExists);
    QFETCH(bool, equal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pathA = dir.filePath(QStringLiteral("a.bin"));
    const QString pathB = dir.filePath(QStringLiteral("b.bin"));
    // A file whose flag is false is never created; its byte column is then ignored.
    if (aExists)
        QVERIFY(writeFile(pathA, a));
    if (bExists)
        QVERIFY(writeFile(pathB, b));
    QCOMPARE(::filesEqual(pathA, pathB), equal);
    // The swapped call must agree, so each row also covers the case with the two roles exchanged.
    QCOMPARE(::filesEqual(pathB, pathA), equal);
}

// Lets Qt Test store the enum in a data column. It has to stand at global scope, ahead of the
// addColumn and QFETCH uses.
Q_DECLARE_METATYPE(ReadBackVerdict)

void TestMemoryOperations::verifyFirmware_data()
{
    // An empty flash, failOn or errorText means that nothing special is set up. In rows with
    // toolRuns false the verdict must be reached without starting the tool.
    QTest::addColumn<bool>("imageExists");
    QTest::addColumn<QByteArray>("imageBytes");
    QTest::addColumn<QByteArray>("flash");
    QTest::addColumn<QByteArray>("failOn");
    QTest::addColumn<QByteArray>("errorText");
    QTest::addColumn<bool>("staleReadBack");
    QTest::addColumn<bool>("toolRuns");
    QTest::addColumn<ReadBackVerdict>("verdict");

    const QByteArray fw = image(20000);
    const QByteArray none;
    QTest::newRow("identical") << true << fw << fw << none << none << false << true
                               << ReadBackVerdict::Matches;
    // The flash holds 23000 bytes, but the read asks for the image's 20000, so what lies behind
    // the image does not matter.
    QTest::newRow("flash larger than the image") << true << fw << fw + image(3000) << none << none
                                                 << false << true << ReadBackVerdict::Matches;
    QTest::newRow("one byte different") << true << fw << withByteFlipped(fw, 12345) << none << none
                                        << false << true << ReadBackVerdict::Differs;
    // A read that the tool reports as done is compared, also when it came back short; a read
    // that failed says nothing about the flash.
    QTest::newRow("short read-back, exit code 0") << true << fw << fw.left(19999) << none << none
                                                  << false << true << ReadBackVerdict::Differs;
    // Flash and image are equal in the failing rows, so a verdict other than Matches can only come
    // from the failed run.
    QTest::newRow("upload fails") << true << fw << fw << QByteArray("flash") << none << false
                                  << true << ReadBackVerdict::DeviceNotRead;
    QTest::newRow("upload fails, device busy")
        << true << fw << fw << QByteArray("flash")
        << QByteArray("dfu-util: Cannot claim interface - LIBUSB_ERROR_BUSY\n") << false << true
        << ReadBackVerdict::DeviceNotRead;
    QTest::newRow("no space for the read-back file")
        << true << fw << fw << QByteArray("flash")
        << QByteArray("dfu-util: Could not write 2048 bytes to file 4: No space left on device\n")
        << false << true << ReadBackVerdict::NoSpaceForFile;
    // The earlier file is removed before the read: nothing of it is compared.
    QTest::newRow("tool writes nothing, earlier read-back present")
        << true << fw << QByteArray() << none << none << true << true << ReadBackVerdict::Differs;
    // The flash has contents here, yet an image of 0 bytes ends the check before any read.
    QTest::newRow("empty image") << true << QByteArray() << fw << none << none << false << false
                                 << ReadBackVerdict::NoImage;
    QTest::newRow("no image") << false << QByteArray() << fw << none << none << false << false
                              << ReadBackVerdict::NoImage;
}

void TestMemoryOperations::verifyFirmware()
{
    QFETCH(bool, imageExists);
    QFETCH(QByteArray, imageBytes);
    QFETCH(QByteArray, flash);
    QFETCH(QByteArray, failOn);
    QFETCH(QByteArray, errorText);
    QFETCH(bool, staleReadBack);
    QFETCH(bool, toolRuns);
    QFETCH(ReadBackVerdict, verdict);

    FakeDfu fake;
    QVERIFY(fake.isValid());
    const QString imagePath = fake.path(QStringLiteral("firmware.bin"));
    const QString readBackPath = fake.path(QStringLiteral("uploaded_FW.bin"));
    if (imageExists)
        QVERIFY(writeFile(imagePath, imageBytes));
    if (!flash.isEmpty())
        fake.setFlash(flash);
    // The failing rows share exit code 74, so DeviceNotRead and NoSpaceForFile are told apart by
    // the stderr text alone.
    if (!failOn.isEmpty())
        fake.failOn(failOn, 74);
    fake.setStderr(errorText);
    // The old file gets the image's own bytes: if it outlived the start of the read, the verdict
    // would wrongly be Matches.
    if (staleReadBack)
        QVERIFY(writeFile(readBackPath, imageBytes));

    QCOMPARE(readBackVerdict(fake.tool, imagePath, readBackPath), verdict);
    // The boolean form is true for Matches alone; the other verdicts all become false.
    QCOMPARE(::verifyFirmware(fake.tool, imagePath, readBackPath),
             verdict == ReadBackVerdict::Matches);

    QList<QStringList> expectedRuns;
    if (toolRuns)
        expectedRuns << flashHead +
                            QStringList{QStringLiteral("-s"),
                                        QStringLiteral("0x08000000:%1").arg(imageBytes.size()),
                                        QStringLiteral("-U"), readBackPath};
    // Both calls above start the tool once each, hence the doubled list. With toolRuns false it
    // stays empty, which proves that the tool was not started.
    QCOMPARE(fake.invocations(), expectedRuns + expectedRuns);
}

// The read-back of the image the program carries asks for exactly its size.
void TestMemoryOperations::verifyCarriedImage()
{
    FakeDfu fake;
    QVERIFY(fake.isValid());
    const QString imagePath = fake.path(QStringLiteral("firmware.bin"));
    const QString readBackPath = fake.path(QStringLiteral("uploaded_FW.bin"));
    // Copies the image out of the Qt resources into a plain file. QFile::copy does not overwrite,
    // which is fine in a fresh folder.
    QVERIFY(QFile::copy(QStringLiteral(":resources/firmware.bin"), imagePath));
    QFile carried(imagePath);
    QVERIFY(carried.open(QIODevice::ReadOnly));
    fake.setFlash(carried.readAll());

    QVERIFY(::verifyFirmware(fake.tool, imagePath, readBackPath));
    const QList<QStringList> runs = fake.invocations();
    QCOMPARE(runs.size(), 1);
    // Entries 0 to 3 are flashHead, 4 is -s and 5 is the range. The number is the size of the
    // bundled image, so an image of another size needs a new value here. If the list is too short,
    // value() gives an empty string and the comparison fails without a crash.
    QCOMPARE(runs.first().value(5), QStringLiteral("0x08000000:403300"));
}

void TestMemoryOperations::downloadFirmwareReturnsExitCode_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << 0;
    QTest::newRow("failure") << 3;
}

void TestMemoryOperations::downloadFirmwareReturnsExitCode()
{
    QFETCH(int, exitCode);
    FakeDfu fake;
    QVERIFY(fake.isValid());
    if (exitCode != 0)
        fake.failOn("download", exitCode);
    // The image is not created: the path is only handed to the tool, and the exit code comes back
    // unchanged.
    const QString imagePath = fake.path(QStringLiteral("firmware.bin"));

    QCOMPARE(downloadFirmware(fake.tool, imagePath), exitCode);
    // A download names no length; the leave modifier tells dfu-util to make the device quit DFU
    // mode afterwards.
    const QStringList run =
        flashHead + QStringList{QStringLiteral("-s"), QStringLiteral("0x08000000:leave"),
                                QStringLiteral("-D"), imagePath};
    QCOMPARE(fake.invocations(), QList<QStringList>{run});
}

// The runner reports a tool that cannot be started with a non-zero code: nothing counts as read.
void TestMemoryOperations::toolThatCannotStart()
{
    FakeDfu fake;
    QVERIFY(fake.isValid());
    const QString missingTool = fake.path(QStringLiteral("no-such-tool"));
    // Only the program is replaced; the arguments stay, so the failure comes from the start
    // itself.
    for (const DfuCommand command : {upload_FW_info, upload_FW, download_FW})
        fake.tool.setInvocation(command, {missingTool, fake.tool.invocation(command).arguments});
    const QString imagePath = fake.path(QStringLiteral("firmware.bin"));
    const QString readBackPath = fake.path(QStringLiteral("uploaded_FW.bin"));
    QVERIFY(writeFile(imagePath, image(100)));
    // The earlier read-back equals the image. Had it been left in place, a failed start could pass
    // for a good read.
    QVERIFY(writeFile(readBackPath, image(100)));

    // The old file must be gone even though the tool never ran, so removal cannot depend on a
    // successful start.
    QVERIFY(uploadFlash(fake.tool, readBackPath, 100) != 0);
    QVERIFY(!QFile::exists(readBackPath));
    QVERIFY(!::verifyFirmware(fake.tool, imagePath, readBackPath));
    QVERIFY(downloadFirmware(fake.tool, imagePath) != 0);
}

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file; without
// it the meta-object code is missing at link time.
UPGRADER_TEST_MAIN(TestMemoryOperations)
#include "tst_memoryoperations.moc"
