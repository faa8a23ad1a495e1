#pragma once

#include "dfu/dfurunner.h"
#include "identity/fwinfo.h"

#include <QString>

void removeExistingFile(const QString &path);
FW_Info readDeviceFwInfo();
int downloadFirmware(const QString &imagePath);
// The download run with its output, for a caller that must tell a failed write from an error the
// tool reports after the image was written (the chip resets before it answers the leave request).
DfuResult runFirmwareDownload(const QString &imagePath);
bool imageWasWritten(const DfuResult &download);
int uploadFlash(const QString &targetPath, int n);
int fileSize(const QString &path);
bool filesEqual(const QString &a, const QString &b);
bool verifyFirmware(const QString &imagePath, const QString &readBackPath);
