#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// One DFU tool run, for a thread that blocks until it ends: what the runner needs of a process,
// with QProcess's meaning of every result. Each platform has its own class behind it (made by
// create, in that platform's source file): on Unix the tool runs in a process group of its own,
// on Windows in a job object of its own, without a console; ending the run ends the group or the
// job, with everything the tool started.
class ToolProcess
{
public:
    // What becomes of the run when this program ends first.
    enum class OnProgramEnd
    {
        EndRun,      // it ends with the program (where the system can do so)
        KeepRunning, // a write: it goes on
    };

    // A run not started yet.
    static std::unique_ptr<ToolProcess> create(OnProgramEnd onProgramEnd);

    virtual ~ToolProcess() = default;
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    // Starts the tool and waits until it runs. False when it could not be started; errorString()
    // then says why.
    virtual bool start(const QString &program, const QStringList &arguments) = 0;
    virtual QString errorString() const = 0;
    virtual qint64 processId() const = 0;

    // Reads the tool's output while it waits. True once the tool has ended (also when it had
    // ended before), false when msecs passed first; the tool then runs on.
    virtual bool waitForFinished(int msecs) = 0;

    // What has arrived so far, and is not taken yet.
    virtual QByteArray readAllStandardOutput() = 0;
    virtual QByteArray readAllStandardError() = 0;

    // NormalExit until the tool has ended, CrashExit when it was ended (a signal, the job ended);
    // the exit code.
    virtual QProcess::ExitStatus exitStatus() const = 0;
    virtual int exitCode() const = 0;

    // Any thread, also one that handles a signal, while the run has started and its object
    // lives: ends the tool and everything it started. Takes no lock and allocates nothing.
    virtual void endRun() = 0;

protected:
    ToolProcess() = default;
};
