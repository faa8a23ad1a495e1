#include "common/testmain.h"

#include "payload/workdir.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

#ifdef Q_OS_WIN
const QString fakeTool = QStringLiteral(FAKES_BUILD_DIR "/runner_fake_tool.exe");
#else
const QString fakeTool = QStringLiteral(FAKES_BUILD_DIR "/runner_fake_tool");
#endif

// The id of a process that has ended: this test program run once more, only to list its tests.
qint64 endedProcessId()
{
    QProcess child;
    qint64 id = 0;
    QObject::connect(&child, &QProcess::started, [&] { id = child.processId(); });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    if (!child.waitForFinished(60000))
        return 0;
    return id;
}

// A work directory with a file in it, as a run leaves it.
bool makeWorkDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    QFile image(path + QStringLiteral("/firmware.bin"));
    return image.open(QIODevice::WriteOnly) && image.write("image") == 5;
}

// The lock file a program writes: its process id, its name.
bool writeLockOf(const QString &lockPath, qint64 processId,
                 const QString &name = QStringLiteral("velmora-upgrade"))
{
    QFile lock(lockPath);
    return lock.open(QIODevice::WriteOnly) &&
           lock.write(QByteArray::number(processId) + '\n' + name.toUtf8() + '\n') > 0;
}

} // namespace

// A later start removes the work directories that earlier runs left, and only those: never one
// whose program still runs, never a folder of that name that this program did not make.
class TestStaleWorkDirs : public QObject
{
    Q_OBJECT

private slots:
    void ownLockBesideTheWorkDirectory()
    {
        QVERIFY(createWorkDir());
        const QFileInfo directory(workDirPath());
        const QString lockPath = directory.path() + QStringLiteral("/.") + directory.fileName() +
                                 QStringLiteral(".lock");
        QVERIFY(QFileInfo::exists(lockPath));
        // This program's own directory is not stale for another start. (Other programs' may
        // be: tests share the temporary folder.)
        removeStaleWorkDirs(directory.path());
        QVERIFY(QFileInfo::exists(directory.filePath()));
        QVERIFY(QFileInfo::exists(lockPath));
    }

    void removesOnlyWhatIsLeftOver()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString folder = temp.path();
        const qint64 ended = endedProcessId();
        QVERIFY(ended > 0);

        // Left by a program ended by force: its lock names a process that is gone.
        const QString leftOver = folder + QStringLiteral("/upgrade_AbC123");
        QVERIFY(makeWorkDir(leftOver));
        QVERIFY(writeLockOf(folder + QStringLiteral("/.upgrade_AbC123.lock"), ended));
        // A lock whose directory was removed, but not the lock itself.
        QVERIFY(writeLockOf(folder + QStringLiteral("/.upgrade_Gone00.lock"), ended));
        // Of a program that runs: another process holds the lock.
        QProcess owner;
        owner.start(fakeTool, {QStringLiteral("--sleep-ms"), QStringLiteral("600000")});
        QVERIFY(owner.waitForStarted(10000));
        const QString running = folder + QStringLiteral("/upgrade_Run456");
        QVERIFY(makeWorkDir(running));
        QVERIFY(writeLockOf(folder + QStringLiteral("/.upgrade_Run456.lock"), owner.processId(),
                            QFileInfo(fakeTool).baseName()));
        // A lock with this process's own id that this process did not take: left by an earlier
        // process that had the same id.
        const QString sameId = folder + QStringLiteral("/upgrade_Same89");
        QVERIFY(makeWorkDir(sameId));
        QVERIFY(writeLockOf(folder + QStringLiteral("/.upgrade_Same89.lock"),
                            QCoreApplication::applicationPid(),
                            QFileInfo(QCoreApplication::applicationFilePath()).baseName()));
        // Not this program's: no lock beside it.
        const QString foreign = folder + QStringLiteral("/upgrade_Other7");
        QVERIFY(makeWorkDir(foreign));

        QCOMPARE(removeStaleWorkDirs(folder), 2);
        QVERIFY(!QFileInfo::exists(leftOver));
        QVERIFY(!QFileInfo::exists(sameId));
        QVERIFY(QFileInfo::exists(running + QStringLiteral("/firmware.bin")));
        QVERIFY(QFileInfo::exists(foreign + QStringLiteral("/firmware.bin")));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral(".upgrade_Run456.lock"),
                              QStringLiteral("upgrade_Other7"), QStringLiteral("upgrade_Run456")}));

        // Once its program has ended, the other one goes too.
        owner.kill();
        QVERIFY(owner.waitForFinished(10000));
        QCOMPARE(removeStaleWorkDirs(folder), 1);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("upgrade_Other7")});
    }

    // A link named like a work directory, with a lock that no one holds, in a shared temporary
    // folder: what it points to is not touched, and the link and the lock stay.
    void linkIsNotFollowed()
    {
#ifdef Q_OS_WIN
        QSKIP("Links in a user's own temporary folder are not a concern on Windows");
#else
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        QVERIFY(temp.isValid() && elsewhere.isValid());
        QVERIFY(makeWorkDir(elsewhere.path() + QStringLiteral("/precious")));
        const QString link = temp.path() + QStringLiteral("/upgrade_Link00");
        QVERIFY(QFile::link(elsewhere.path() + QStringLiteral("/precious"), link));
        const QString lockPath = temp.path() + QStringLiteral("/.upgrade_Link00.lock");
        QVERIFY(writeLockOf(lockPath, endedProcessId()));

        QCOMPARE(removeStaleWorkDirs(temp.path()), 0);
        QVERIFY(QFileInfo::exists(elsewhere.path() + QStringLiteral("/precious/firmware.bin")));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(lockPath));
#endif
    }

    // On Windows a file that is open cannot be removed: a tool still writing keeps its file. The
    // directory and its lock then stay for a later start.
    void fileInUseWaitsForALaterStart()
    {
#ifndef Q_OS_WIN
        QSKIP("only Windows keeps an open file from being removed");
#else
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString folder = temp.path();
        const qint64 ended = endedProcessId();
        QVERIFY(ended > 0);
        const QString leftOver = folder + QStringLiteral("/upgrade_InUse1");
        QVERIFY(makeWorkDir(leftOver));
        const QString lockPath = folder + QStringLiteral("/.upgrade_InUse1.lock");
        QVERIFY(writeLockOf(lockPath, ended));
        {
            QFile inUse(leftOver + QStringLiteral("/firmware.bin"));
            QVERIFY(inUse.open(QIODevice::ReadOnly));
            QCOMPARE(removeStaleWorkDirs(folder), 0);
            QVERIFY(QFileInfo::exists(inUse.fileName()));
        }
        // The lock stays, now this process's: once it has ended, a later start finds it stale
        // (as removesOnlyWhatIsLeftOver shows) and removes the directory.
        QVERIFY(QFileInfo::exists(lockPath));
        QVERIFY(QFileInfo::exists(leftOver));
#endif
    }
};

UPGRADER_TEST_MAIN(TestStaleWorkDirs)
#include "tst_staleworkdirs.moc"
