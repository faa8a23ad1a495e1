#pragma once

#include "identity/fwinfo.h"

#include <QString>

void removeExistingFile(const QString &path);
FW_Info readDeviceFwInfo();
int downloadFirmware(const QString &imagePath);
int uploadFlash(const QString &targetPath, int n);
int fileSize(const QString &path);
bool filesEqual(const QString &a, const QString &b);
bool verifyFirmware(const QString &imagePath, const QString &readBackPath);
