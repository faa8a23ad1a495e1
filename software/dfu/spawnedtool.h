#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// One DFU tool run on Unix, for a thread that blocks until it ends. It offers the part of
// QProcess's interface that the runner uses, with the same results, but starts the tool with
// posix_spawn: a listing runs twice a second while the program waits for a device, and a fork
// copies the page tables of the whole program only to replace them by the tool's at once.
//
// The tool runs in a process group of its own and ignores SIGPIPE; its standard input is a pipe
// that nothing is written to; standard output and standard error are read apart.
class SpawnedTool
{
public:
    SpawnedTool() = default;
    // A tool still running is ended and waited for, up to 30 s, as QProcess does.
    ~SpawnedTool();
    SpawnedTool(const SpawnedTool &) = delete;
    SpawnedTool &operator=(const SpawnedTool &) = delete;

    // The program is looked up in PATH when its name has no slash. False when it could not be
    // started; errorString() then says why.
    bool start(const QString &program, const QStringList &arguments);
    QString errorString() const { return error; }
    qint64 processId() const { return pid; }

    // Reads the tool's output while it waits. True once the tool has ended (also when it had
    // ended before), false when msecs (-1: no limit) passed first; the tool then runs on.
    bool waitForFinished(int msecs);

    // What has arrived so far, and is not taken yet.
    QByteArray readAllStandardOutput() { return take(output); }
    QByteArray readAllStandardError() { return take(errorOutput); }

    // As QProcess gives them: NormalExit until the tool has ended, CrashExit when a signal ended
    // it; the exit code, or the number of that signal.
    QProcess::ExitStatus exitStatus() const { return status; }
    int exitCode() const { return code; }

private:
    struct Stream
    {
        int fd = -1;
        QByteArray data;
    };

    static QByteArray take(Stream &stream);
    // Reads what a pipe holds now; closes it at its end.
    static void readAvailable(Stream &stream);
    void reaped(int waitStatus); // -1: ended, but how is unknown
    void closeAll();

    pid_t pid = 0;
    bool running = false;
    int inputFd = -1;
    int exitFd = -1; // readable once the tool has ended (a pidfd); -1 where the kernel has none
    Stream output;
    Stream errorOutput;
    QString error;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;
};

#endif
