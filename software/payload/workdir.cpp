#include "payload/workdir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include <memory>

namespace {

const QString workDirPrefix = QStringLiteral("upgrade_");

// Each work directory "<temp>/upgrade_XXXXXX" has a lock file beside it, ".upgrade_XXXXXX.lock",
// held while its program runs. A directory whose lock has no live owner is left over from an
// earlier run: a program that was ended by force, or a file that was still in use at its exit
// (on Windows, a DFU tool that was finishing its write).
QString lockPathFor(const QString &directory)
{
    const QFileInfo info(directory);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

std::unique_ptr<QLockFile> lockFor(const QString &directory)
{
    auto lock = std::make_unique<QLockFile>(lockPathFor(directory));
    // Only a dead owner makes a lock stale, never its age: a program may run for days.
    lock->setStaleLockTime(0);
    return lock;
}

QSet<QString> &directoriesLockedHere();

bool ownedByThisUser(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    return info.ownerId() == ::getuid();
#else
    // The user's own temporary folder, which other users cannot write into.
    Q_UNUSED(info)
    return true;
#endif
}

bool lockedHere(const QString &directory)
{
    return directoriesLockedHere().contains(QDir::cleanPath(directory));
}

// Removes the directory; then its lock, unless something in it could not be removed: the lock
// then stays, with its owner gone once this process ends, and the next start tries again.
bool removeDirectoryAndLock(const QString &directory, std::unique_ptr<QLockFile> lock)
{
    const bool removed = QDir(directory).removeRecursively() || !QFileInfo::exists(directory);
    if (removed) {
        lock.reset();
        directoriesLockedHere().remove(QDir::cleanPath(directory));
    } else {
        directoriesLockedHere().insert(QDir::cleanPath(directory));
        (void)lock.release();
    }
    return removed;
}

// Owns the directory; destroyed at process exit, which removes it with everything in it. The
// signal watcher thread may ask for the path at any time: it reads the published pointer only.
struct WorkDirectory
{
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<QLockFile> lock;
    std::atomic<const QTemporaryDir *> published{nullptr};
    QString errorString;
    // The directories whose locks this process holds: its own, and any whose removal it left to
    // a later start. (A member, so that it outlives the removal at exit.)
    QSet<QString> lockedHere;

    ~WorkDirectory()
    {
        published = nullptr;
        if (directory)
            removeDirectoryAndLock(directory->path(), std::move(lock));
    }
};

WorkDirectory &workDirectory()
{
    static WorkDirectory instance;
    return instance;
}

QSet<QString> &directoriesLockedHere()
{
    return workDirectory().lockedHere;
}

} // namespace

int removeStaleWorkDirs(const QString &temporaryFolder)
{
    int removed = 0;
    const QStringList locks =
        QDir(temporaryFolder)
            .entryList({QStringLiteral(".") + workDirPrefix + QStringLiteral("??????.lock")},
                       QDir::Files | QDir::Hidden);
    for (const QString &lockName : locks) {
        const QString directory =
            temporaryFolder + QLatin1Char('/') + lockName.mid(1, lockName.size() - 6);
        if (lockedHere(directory))
            continue;
        // Only a directory that this user made is removed: in a shared temporary folder, a link
        // of that name (to anywhere) or another user's folder is left alone, lock and all.
        const QFileInfo info(directory);
        const bool existed = info.exists() || info.isSymLink();
        if (existed && (info.isSymLink() || !info.isDir() || !ownedByThisUser(info)))
            continue;
        std::unique_ptr<QLockFile> lock = lockFor(directory);
        // A lock that names this very process, but that this process did not take, was left by
        // an earlier process with the same id (ids are reused; Wine starts them afresh in every
        // session), which the lock's own check would take for a running owner.
        qint64 owner = 0;
        QString host, application;
        if (lock->getLockInfo(&owner, &host, &application) &&
            owner == QCoreApplication::applicationPid())
            lock->removeStaleLockFile();
        // Held: its program runs.
        if (!lock->tryLock(0))
            continue;
        // Its directory is gone already: only the lock is left to remove.
        if (!existed) {
            lock.reset();
            continue;
        }
        if (removeDirectoryAndLock(directory, std::move(lock)))
            ++removed;
    }
    return removed;
}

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
    if (const int removed = removeStaleWorkDirs(temporaryFolder))
        qInfo() << "Removed" << removed << "work director(ies) left by earlier runs";
    auto directory = std::make_unique<QTemporaryDir>(temporaryFolder + QLatin1Char('/') +
                                                     workDirPrefix + QStringLiteral("XXXXXX"));
    if (!directory->isValid()) {
        work.errorString = directory->errorString();
        return false;
    }
    // Removed by WorkDirectory, together with its lock.
    directory->setAutoRemove(false);
    std::unique_ptr<QLockFile> lock = lockFor(directory->path());
    if (!lock->tryLock(0)) {
        work.errorString = QStringLiteral("Cannot lock the work directory %1 (error %2)")
                               .arg(directory->path())
                               .arg(int(lock->error()));
        QDir(directory->path()).removeRecursively();
        return false;
    }
    directoriesLockedHere().insert(QDir::cleanPath(directory->path()));
    work.directory = std::move(directory);
    work.lock = std::move(lock);
    work.published = work.directory.get();
    return true;
}

bool removeWorkDirAtOnce()
{
    const QTemporaryDir *directory = workDirectory().published.load();
    if (!directory)
        return true;
    const QString path = directory->path();
    if (!QDir(path).removeRecursively() && QFileInfo::exists(path))
        return false;
    // The lock is dropped as a file: the process ends right after, without its destructors.
    QFile::remove(lockPathFor(path));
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
