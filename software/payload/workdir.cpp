#include "payload/workdir.h"

#include <QDir>

QTemporaryDir workDir(QDir::tempPath() + QStringLiteral("/upgrade_XXXXXX"));

// The tool keeps its Windows name there; elsewhere the runner starts "<work dir>/dfu-util",
// and nothing appends an extension for it.
#ifdef Q_OS_WIN
const QString dfuToolFileName = QStringLiteral("dfu-util.exe");
#else
const QString dfuToolFileName = QStringLiteral("dfu-util");
#endif
const QString firmwareBinFileName = QStringLiteral("firmware.bin");
const QString uploadedFwFileName = QStringLiteral("uploaded_FW.bin");
const QString uploadedFwInfoFileName = QStringLiteral("uploaded_FW_info.bin");
const QString uploadedOtpFileName = QStringLiteral("uploaded_OTP.bin");

const QMap<PayloadFile, QString> payloadFileNames = {
    {DfuTool, dfuToolFileName},
    {FirmwareDfu, QStringLiteral("firmware.dfu")},
    {FirmwareBin, firmwareBinFileName},
    {UploadedFw, uploadedFwFileName},
    {UploadedFwInfo, uploadedFwInfoFileName},
    {UploadedOtp, uploadedOtpFileName},
};

QString workDirFilePath(const QString &fileName)
{
    return workDir.path() + QLatin1Char('/') + fileName;
}
