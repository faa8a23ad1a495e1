#pragma once

#include "dfu/toolprocess.h"
#include "dfu/windowsjob.h"

#include <QProcess>

// One DFU tool run on Windows (ToolProcess::create makes it there): a QProcess in a job object
// of its own (ToolJob), which takes the place of Unix's process group.
class WindowsTool : public ToolProcess
{
public:
    explicit WindowsTool(OnProgramEnd onProgramEnd);

    bool start(const QString &program, const QStringList &arguments) override;
    QString errorString() const override { return process.errorString(); }
    qint64 processId() const override { return startedId; }
    bool waitForFinished(int msecs) override { return process.waitForFinished(msecs); }
    QByteArray readAllStandardOutput() override { return process.readAllStandardOutput(); }
    QByteArray readAllStandardError() override { return process.readAllStandardError(); }
    QProcess::ExitStatus exitStatus() const override { return process.exitStatus(); }
    int exitCode() const override { return process.exitCode(); }

    // Ends the run's job; a tool that could not be put into its job is ended by itself.
    void endRun() override;

private:
    // Made before the process and gone after it: the process lives in the job.
    ToolJob job;
    QProcess process;
    // Set once the tool runs, before any other thread may end the run (which must not touch the
    // QProcess of the thread that runs it).
    qint64 startedId = 0;
};
