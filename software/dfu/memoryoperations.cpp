/*
 * Writes a firmware image through the DFU tool, reads flash back into a file and compares the two.
 * The tool runs go through the caller's DfuRunner. A verification takes the number of bytes to
 * read from the image itself, so flash beyond the image plays no part. The path overload of
 * readBackVerdict loads the image for the byte overload, whose verdict verifyFirmware reduces to a
 * yes or no.
 */
#include "dfu/memoryoperations.h"

#include "dfu/deviceproblem.h"
#include "dfu/dfurunner.h"
#include "payload/textfile.h"
#include "payload/workdir.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString flashReadBackAddress = QStringLiteral("0x08000000:");

DfuResult runFlashUpload(DfuRunner &runner, const QString &targetPath, int n)
{
    // A file left by an earlier run must go first, or its bytes could be compared as if this run
    // had read them.
    removeExistingFile(targetPath);
    // The length follows the colon in decimal: n = 1024 gives "0x08000000:1024".
    return runner.run(upload_FW, {QStringLiteral("-s"), flashReadBackAddress + QString::number(n),
                                  QStringLiteral("-U"), targetPath});
}

} // namespace

void removeExistingFile(const QString &path)
{
    const QFileInfo info(path);
    // A directory at this path is left alone.
    if (info.exists() && info.isFile())
        QFile::remove(path);
}

int downloadFirmware(DfuRunner &runner, const QString &imagePath)
{
    return runFirmwareDownload(runner, imagePath).exitCode;
}

DfuResult runFirmwareDownload(DfuRunner &runner, const QString &imagePath)
{
    return runner.run(download_FW, {imagePath});
}

bool imageWasWritten(const DfuResult &download)
{
    // The tool prints this once every block is written, before it asks the device to leave.
    static const QString writtenText = QStringLiteral("File downloaded successfully");
    return download.exitCode == 0 || download.output.contains(writtenText);
}

int uploadFlash(DfuRunner &runner, const QString &targetPath, int n)
{
    return runFlashUpload(runner, targetPath, n).exitCode;
}

int fileSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(file.size());
}

bool filesEqual(const QString &a, const QString &b)
{
    const int size = fileSize(a);
    // Catches both -1 (cannot be opened) and 0, so two empty files do not count as equal.
    if (size <= 0 || fileSize(b) != size)
        return false;
    QFile fileA(a);
    QFile fileB(b);
    if (!fileA.open(QIODevice::ReadOnly) || !fileB.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytesA = fileA.readAll();
    const QByteArray bytesB = fileB.readAll();
    return bytesA.size() == bytesB.size() && bytesA == bytesB;
}

bool verifyFirmware(DfuRunner &runner, const QString &imagePath, const QString &readBackPath)
{
    return readBackVerdict(runner, imagePath, readBackPath) == ReadBackVerdict::Matches;
}

ReadBackVerdict readBackVerdict(DfuRunner &runner, const QString &imagePath,
                                const QString &readBackPath)
{
    return readBackVerdict(runner, readFileBytes(imagePath), readBackPath);
}

ReadBackVerdict readBackVerdict(DfuRunner &runner, const QByteArray &image,
                                const QString &readBackPath)
{
    const int n = int(image.size());
    if (n <= 0)
        return ReadBackVerdict::NoImage;
    // The exit code is judged before the file is opened, so a partial file from a failed run never
    // yields Differs.
    const DfuResult result = runFlashUpload(runner, readBackPath, n);
    if (result.exitCode != 0)
        return reportsNoSpace(result) ? ReadBackVerdict::NoSpaceForFile
                                      : ReadBackVerdict::DeviceNotRead;
    return readFileBytes(readBackPath) == image ? ReadBackVerdict::Matches
                                                : ReadBackVerdict::Differs;
}
