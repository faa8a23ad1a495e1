#include "payload/workdir.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace {

// Owns the directory; destroyed at process exit, which removes it with everything in it. The
// signal watcher thread may ask for the path at any time: it reads the published pointer only.
struct WorkDirectory
{
    std::unique_ptr<QTemporaryDir> directory;
    std::atomic<const QTemporaryDir *> published{nullptr};
    QString errorString;

    ~WorkDirectory() { published = nullptr; }
};

WorkDirectory &workDirectory()
{
    static WorkDirectory instance;
    return instance;
}

} // namespace

bool createWorkDir()
{
    WorkDirectory &work = workDirectory();
    if (work.published.load())
        return true;
    work.errorString.clear();
    // An empty path means that the folder TMPDIR names does not exist; a template without a
    // folder would make the directory in the current working directory.
    const QString temporaryFolder = QDir::tempPath();
    if (temporaryFolder.isEmpty()) {
        work.errorString = QStringLiteral("The temporary folder %1 does not exist")
                               .arg(qEnvironmentVariable("TMPDIR"));
        return false;
    }
    auto directory =
        std::make_unique<QTemporaryDir>(temporaryFolder + QStringLiteral("/upgrade_XXXXXX"));
    if (!directory->isValid()) {
        work.errorString = directory->errorString();
        return false;
    }
    work.directory = std::move(directory);
    work.published = work.directory.get();
    return true;
}

bool workDirValid()
{
    return workDirectory().published.load() != nullptr;
}

QString workDirPath()
{
    const QTemporaryDir *directory = workDirectory().published.load();
    return directory ? directory->path() : QString();
}

QString workDirErrorString()
{
    return workDirectory().errorString;
}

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
    return workDirPath() + QLatin1Char('/') + fileName;
}
