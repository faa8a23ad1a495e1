#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

// The per-run work directory "<temp>/upgrade_XXXXXX", created before main() runs and removed
// with everything in it when the process exits.
extern QTemporaryDir workDir;

enum PayloadFile
{
    DfuTool = 0,
    FirmwareDfu = 1,
    FirmwareBin = 2,
    UploadedFw = 3,
    UploadedFwInfo = 4,
    UploadedOtp = 5,
};

extern const QMap<PayloadFile, QString> payloadFileNames;

extern const QString dfuToolFileName;
extern const QString firmwareBinFileName;
extern const QString uploadedFwFileName;
extern const QString uploadedFwInfoFileName;
extern const QString uploadedOtpFileName;

// "<work dir>/<name>"
QString workDirFilePath(const QString &fileName);
