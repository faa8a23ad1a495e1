#include "dfu/windowsjob.h"

#include <QDebug>
#include <QProcess>

#include <windows.h>

namespace {

QString lastErrorText()
{
    return QStringLiteral("Windows error %1").arg(::GetLastError());
}

} // namespace

ToolJob::ToolJob(OnProgramEnd onProgramEnd)
{
    HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
    if (!created) {
        qWarning() << "No job object for the DFU tool:" << lastErrorText();
        return;
    }
    if (onProgramEnd == OnProgramEnd::EndRun) {
        // The job's last handle is this program's: when the program ends, however it ends,
        // Windows ends the processes of the job.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits))
            qWarning() << "The DFU tool's job does not end with the program:" << lastErrorText();
    }
    job = created;
}

ToolJob::~ToolJob()
{
    if (job)
        ::CloseHandle(job);
}

void ToolJob::prepare(QProcess &process)
{
    process.setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments *arguments) {
        // A listing runs twice a second: no console window may flash up for it. Suspended, the
        // tool starts nothing before it is in the job.
        arguments->flags |= CREATE_NO_WINDOW;
        if (job)
            arguments->flags |= CREATE_SUSPENDED;
        processInformation = arguments->processInformation;
    });
}

bool ToolJob::holdStarted()
{
    const auto *information = static_cast<const PROCESS_INFORMATION *>(processInformation);
    if (!information || !information->hProcess)
        return false;
    if (job) {
        held = ::AssignProcessToJobObject(job, information->hProcess);
        if (!held)
            qWarning() << "The DFU tool is not in its job object:" << lastErrorText();
    }
    // Started suspended: it runs from here on, in its job or not. (Resuming a thread that runs
    // already changes nothing.)
    ::ResumeThread(information->hThread);
    return held;
}

bool ToolJob::end()
{
    // The exit code QProcess::kill() gives on Windows, so that QProcess reports the run as
    // crashed (ended), as it does for a tool ended by a signal on Linux.
    return held && ::TerminateJobObject(job, 0xf291);
}
