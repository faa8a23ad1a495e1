#pragma once

#include "dfu/dfuresult.h"

#include <QString>

class DfuRunner;

void removeExistingFile(const QString &path);
int downloadFirmware(DfuRunner &runner, const QString &imagePath);
// The download run with its output, for a caller that must tell a failed write from an error the
// tool reports after the image was written (the chip resets before it answers the leave request).
DfuResult runFirmwareDownload(DfuRunner &runner, const QString &imagePath);
bool imageWasWritten(const DfuResult &download);
int uploadFlash(DfuRunner &runner, const QString &targetPath, int n);
int fileSize(const QString &path);
bool filesEqual(const QString &a, const QString &b);
bool verifyFirmware(DfuRunner &runner, const QString &imagePath, const QString &readBackPath);

// What a read-back of the flash tells about the image in it. A read that the tool failed proves
// nothing about the flash, whatever part of the file it left; a read that the tool reports as
// done is compared, and a short one differs.
enum class ReadBackVerdict
{
    Matches,
    Differs,
    NoImage,        // the carried image is missing or empty: nothing to compare with
    DeviceNotRead,  // the tool failed or was ended
    NoSpaceForFile, // the work directory's file system is full
};
ReadBackVerdict readBackVerdict(DfuRunner &runner, const QString &imagePath,
                                const QString &readBackPath);
// The same against the image's bytes themselves: as many bytes as the image has are read back.
ReadBackVerdict readBackVerdict(DfuRunner &runner, const QByteArray &image,
                                const QString &readBackPath);
