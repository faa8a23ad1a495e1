#pragma once

#include <QMap>
#include <QString>

// The per-run work directory "<temp>/upgrade_XXXXXX". Start-up makes it once the application
// object exists (createWorkDir); it is removed with everything in it when the process exits. A
// lock file beside it, "<temp>/.upgrade_XXXXXX.lock", tells a later start whether its program
// still runs.

// Makes the work directory; false when it cannot be made (workDirErrorString says why), also
// when the temporary folder does not exist (then nothing is made anywhere else in its place).
// GUI thread, before the worker thread starts. Once made, a further call changes nothing.
bool createWorkDir();

// Removes the work directories of earlier runs in the folder: those whose lock has no live owner
// (a program ended by force, or a file still in use when its program ended). A directory that
// belongs to a running program, or that has no lock of this program's, is left alone. Returns how
// many it removed. createWorkDir calls it first.
int removeStaleWorkDirs(const QString &temporaryFolder);

// Any thread, for an exit at once: removes the work directory and, once it is gone, its lock.
// True when there is no work directory left.
bool removeWorkDirAtOnce();

// Whether the work directory exists.
bool workDirValid();

// Its path, without a trailing separator; empty when there is none. Any thread.
QString workDirPath();

// Why the last attempt to make the work directory failed; empty when it was made or not tried.
QString workDirErrorString();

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
