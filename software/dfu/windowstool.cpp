/*
 * Ties a QProcess to a job object: the constructor hooks process creation, start() launches the
 * suspended tool and releases it, and endRun() stops it.
 */
#include "dfu/windowstool.h"

#include <windows.h>

std::unique_ptr<ToolProcess> ToolProcess::create(OnProgramEnd onProgramEnd)
{
    return std::make_unique<WindowsTool>(onProgramEnd);
}

namespace {

ToolJob::OnProgramEnd jobOnProgramEnd(ToolProcess::OnProgramEnd onProgramEnd)
{
    return onProgramEnd == ToolProcess::OnProgramEnd::KeepRunning
               ? ToolJob::OnProgramEnd::KeepRunning
               : ToolJob::OnProgramEnd::EndRun;
}

} // namespace

WindowsTool::WindowsTool(OnProgramEnd onProgramEnd) : job(jobOnProgramEnd(onProgramEnd))
{
    job.prepare(process);
}

bool WindowsTool::start(const QString &program, const QStringList &arguments)
{
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return false;
    // This also resumes the suspended tool. Its result can be dropped because endRun() tests for
    // the job again.
    job.holdStarted();
    startedId = process.processId();
    return true;
}

void WindowsTool::endRun()
{
    // Without the job only the tool itself is ended, not the processes it started.
    if (job.end())
        return;
    if (HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(startedId))) {
        ::TerminateProcess(handle, 1);
        ::CloseHandle(handle);
    }
}
