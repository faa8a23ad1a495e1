#include "dfu/dfurunner.h"

#include "dfu/spawnedtool.h"
#include "dfu/windowsjob.h"
#include "payload/textfile.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>

#include <atomic>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

int dfuToolTimeLimitMs = 30000;
int dfuToolRunLimitMs = 240000;
bool dfuToolsAllowed = true;

namespace {

// Listings run every second or so; they are announced only at a raised verbosity, which
// nothing in the program sets.
int listingVerbosity = QDebug::DefaultVerbosity;

// The tools running now, for endRunningTools: at most one per thread that runs tools (the
// worker, and the self-test on the GUI thread before the worker starts).
struct RunningTool
{
    std::atomic<qint64> processId{0};
    std::atomic<bool> writes{false};
};
RunningTool runningTools[4];

// Set by stopToolRuns. A run checks it before its tool starts, and again once the tool is in
// runningTools: whichever of the two sides comes second sees the other, so a listing or a read
// that starts while the runs are being stopped is ended as well.
std::atomic<bool> toolRunsStopped{false};

RunningTool *registerTool(qint64 processId, bool writes)
{
    for (RunningTool &slot : runningTools) {
        qint64 free = 0;
        if (slot.processId.compare_exchange_strong(free, -1)) {
            slot.writes = writes;
            slot.processId = processId;
            return &slot;
        }
    }
    return nullptr;
}

// Frees the slot however the run ends, also when its thread is ended by force (the stack is
// unwound then).
struct ToolRegistration
{
    RunningTool *slot;
    ~ToolRegistration()
    {
        if (slot)
            slot->processId = 0;
    }
};

void endToolGroup(qint64 processId)
{
#ifdef Q_OS_UNIX
    ::kill(-pid_t(processId), SIGKILL);
    ::kill(pid_t(processId), SIGKILL);
#elif defined(Q_OS_WIN)
    // The tool's job, with everything the tool started. (Any thread may end a tool, so the run is
    // reached by its tool's id, not through the QProcess of the thread that runs it.) A tool that
    // could not be put into a job is ended by itself.
    if (endToolJob(processId))
        return;
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(processId))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
#else
    Q_UNUSED(processId)
#endif
}

} // namespace

void readDfuTimeLimitsFromEnvironment()
{
    const QString text = qEnvironmentVariable("UPGRADER_DFU_TIME_LIMITS_MS");
    if (text.isEmpty())
        return;
    const QStringList parts = text.split(QLatin1Char(','));
    bool lateOk = false, limitOk = false;
    const int late = parts.value(0).toInt(&lateOk);
    const int limit = parts.value(1).toInt(&limitOk);
    if (parts.size() != 2 || !lateOk || !limitOk || late <= 0 || limit <= 0) {
        qWarning() << "UPGRADER_DFU_TIME_LIMITS_MS ignored, not \"<late ms>,<limit ms>\":" << text;
        return;
    }
    dfuToolTimeLimitMs = late;
    dfuToolRunLimitMs = limit;
    qInfo() << "DFU tool time limits from the environment: late after" << late << "ms, ended after"
            << limit << "ms";
}

bool dfuDownloadRunning()
{
    for (const RunningTool &slot : runningTools)
        if (slot.processId.load() > 0 && slot.writes.load())
            return true;
    return false;
}

int dfuToolRunsInProgress()
{
    int running = 0;
    for (const RunningTool &slot : runningTools)
        if (slot.processId.load() > 0)
            ++running;
    return running;
}

int endRunningTools()
{
    int ended = 0;
    for (RunningTool &slot : runningTools) {
        const qint64 processId = slot.processId.load();
        if (processId > 0 && !slot.writes.load()) {
            endToolGroup(processId);
            ++ended;
        }
    }
    return ended;
}

int stopToolRuns()
{
    toolRunsStopped = true;
    return endRunningTools();
}

void allowToolRuns()
{
    toolRunsStopped = false;
}

QString dfuProgramPath(DfuCommand command)
{
    const QString program = commandTable[command].program;
    return toolDirectory.isEmpty() ? program : toolDirectory + QLatin1Char('/') + program;
}

DfuResult runDfuTool(DfuCommand command, const QStringList &extraArguments, LateTool late)
{
    const DfuInvocation invocation = commandTable[command];
    const QString program = dfuProgramPath(command);
    const QStringList arguments = invocation.arguments + extraArguments;

    DfuResult result;
    if (!dfuToolsAllowed) {
        qInfo() << "Not started, there is no work directory:" << program << arguments;
        result.exitCode = dfuNotStartedExitCode;
        return result;
    }
    if (toolRunsStopped) {
        qInfo() << "Not started, the tool runs have been stopped:" << program << arguments;
        result.exitCode = dfuNotStartedExitCode;
        return result;
    }

    if (command != list)
        qInfo() << "Start " << program << arguments;
    else if (listingVerbosity > QDebug::DefaultVerbosity)
        qDebug() << "Start " << program << arguments;

    const bool writes = command == download_FW;
#ifdef Q_OS_WIN
    // A write goes on when this program ends; any other run ends with it.
    ToolJob job(writes ? ToolJob::OnProgramEnd::KeepRunning : ToolJob::OnProgramEnd::EndRun);
#endif
    QElapsedTimer sinceStart;
#ifdef Q_OS_UNIX
    SpawnedTool process;
    sinceStart.start();
    const bool started = process.start(program, arguments);
#else
    // On Windows the tool's job object takes the place of the process group.
    QProcess process;
#ifdef Q_OS_WIN
    job.prepare(process);
#endif
    sinceStart.start();
    process.start(program, arguments, QIODevice::ReadWrite);
    const bool started = process.waitForStarted(-1);
#endif
    if (!started) {
        qInfo() << "Failed to start" << program << arguments << "-" << process.errorString();
        result.exitCode = dfuNotStartedExitCode;
        return result;
    }
#ifdef Q_OS_WIN
    job.holdStarted(process.processId());
#endif
    const ToolRegistration registration{registerTool(process.processId(), writes)};
    // Started while stopToolRuns looked through the running tools: ended here instead. A write
    // that has begun goes on.
    if (toolRunsStopped && !writes)
        endToolGroup(process.processId());

    QByteArray output;
    bool endedAtLimit = false;
    if (!process.waitForFinished(dfuToolTimeLimitMs)) {
        output = process.readAllStandardOutput();
        qInfo() << "waitForFinished(): Process did not finish in time, exit status:"
                << process.exitStatus() << "and output:" << utf8UpToNul(output);
        const qint64 left = late == LateTool::End ? 0 : dfuToolRunLimitMs - sinceStart.elapsed();
        if (left > 0)
            qInfo().nospace() << "will wait again, at most " << (left + 999) / 1000 << " s more";
        else
            qInfo() << "will not wait again";
        if (left <= 0 || !process.waitForFinished(int(left))) {
            qWarning().nospace() << "The tool still runs after " << sinceStart.elapsed() / 1000
                                 << " s, ending it: " << program;
            endToolGroup(process.processId());
            process.waitForFinished(5000);
            endedAtLimit = true;
        }
    }
    output += process.readAllStandardOutput();
    result.output = utf8UpToNul(output);
    result.errorOutput = utf8UpToNul(process.readAllStandardError());
    if (endedAtLimit)
        result.exitCode = dfuEndedAtLimitExitCode;
    else
        result.exitCode =
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : dfuCrashedExitCode;
    if (result.exitCode != 0) {
        qInfo() << "Exit with" << result.exitCode << "from" << program << arguments
                << "returned:" << result.output;
        // The tool's own explanation of the failure, when it gave one.
        if (!result.errorOutput.isEmpty())
            qInfo() << "Standard error of the failed run:" << result.errorOutput;
    }
    return result;
}
