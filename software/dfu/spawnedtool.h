#pragma once

#include "dfu/toolprocess.h"

#include <sys/types.h>

// One DFU tool run on Unix (ToolProcess::create makes it there), for a thread that blocks until
// it ends. It gives QProcess's results, but starts the tool with posix_spawn: a listing runs twice
// a second while the program waits for a device, and a fork copies the page tables of the whole
// program only to replace them by the tool's at once.
//
// The tool runs in a process group of its own and ignores SIGPIPE; its standard input is a pipe
// that nothing is written to; standard output and standard error are read apart.
class SpawnedTool : public ToolProcess
{
public:
    SpawnedTool() = default;
    // A tool still running is ended and waited for, up to 30 s, as QProcess does.
    ~SpawnedTool() override;

    // The program is looked up in PATH when its name has no slash.
    bool start(const QString &program, const QStringList &arguments) override;
    QString errorString() const override { return error; }
    qint64 processId() const override { return pid; }

    // msecs -1: no limit.
    bool waitForFinished(int msecs) override;

    QByteArray readAllStandardOutput() override { return take(output); }
    QByteArray readAllStandardError() override { return take(errorOutput); }

    // CrashExit when a signal ended the tool; the exit code is then the number of that signal.
    QProcess::ExitStatus exitStatus() const override { return status; }
    int exitCode() const override { return code; }

    // Ends the tool's process group, and the tool itself should it have left the group.
    void endRun() override;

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
