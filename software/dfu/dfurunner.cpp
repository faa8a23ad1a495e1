/*
 * Runs the DFU tool as a child process and turns every way it can end into a DfuResult. A run
 * builds its command line from the table, is refused if tools are disallowed or stopped, and
 * registers its process so that another thread can end it. It then waits in two stages, up to the
 * late time and up to the run limit, and collects the output and exit code. Refusals and failures
 * reach the caller as exit codes.
 */
#include "dfu/dfurunner.h"

#include "dfu/toolprocess.h"
#include "payload/textfile.h"

#include <QElapsedTimer>

DfuRunner::DfuRunner(DfuCommandTable table, const QString &toolFolder)
    : table(std::move(table)), folder(toolFolder)
{
}

void DfuRunner::setInvocation(DfuCommand command, const DfuInvocation &invocation)
{
    table.insert(command, invocation);
}

QString DfuRunner::programPath(DfuCommand command) const
{
    const QString program = invocation(command).program;
    return folder.isEmpty() ? program : folder + QLatin1Char('/') + program;
}

void DfuRunner::setTimeLimits(int lateAfterMs, int runLimitMs)
{
    lateMs = lateAfterMs;
    limitMs = runLimitMs;
}

void DfuRunner::readTimeLimitsFromEnvironment()
{
    const QString text = qEnvironmentVariable("UPGRADER_DFU_TIME_LIMITS_MS");
    if (text.isEmpty())
        return;
    const QStringList parts = text.split(QLatin1Char(','));
    bool lateOk = false, limitOk = false;
    const int late = parts.value(0).toInt(&lateOk);
    const int limit = parts.value(1).toInt(&limitOk);
    // A missing part reads as an empty string, which fails toInt, so "30000" is rejected;
    // "30000,240000,5" fails on its size. Both limits are checked before either is set, so a bad
    // value changes nothing.
    if (parts.size() != 2 || !lateOk || !limitOk || late <= 0 || limit <= 0) {
        qWarning() << "UPGRADER_DFU_TIME_LIMITS_MS ignored, not \"<late ms>,<limit ms>\":" << text;
        return;
    }
    setTimeLimits(late, limit);
    qInfo() << "DFU tool time limits from the environment: late after" << late << "ms, ended after"
            << limit << "ms";
}

int DfuRunner::stopRuns()
{
    // The switch comes before the sweep: a run that registers too late for the sweep then finds
    // stopped() true and ends its own tool. In the reverse order a tool could slip through between
    // the two steps.
    runs.stop();
    return runs.endAllButWrites();
}

DfuResult DfuRunner::run(DfuCommand command, const QStringList &extraArguments, LateTool late)
{
    const QString program = programPath(command);
    const QStringList arguments = invocation(command).arguments + extraArguments;

    DfuResult result;
    if (!allowed) {
        qInfo() << "Not started, there is no work directory:" << program << arguments;
        result.exitCode = dfuNotStartedExitCode;
        return result;
    }
    if (runs.stopped()) {
        qInfo() << "Not started, the tool runs have been stopped:" << program << arguments;
        result.exitCode = dfuNotStartedExitCode;
        return result;
    }

    if (command != list)
        qInfo() << "Start " << program << arguments;
    else if (listingVerbosity > QDebug::DefaultVerbosity)
        qDebug() << "Start " << program << arguments;

    const bool writes = command == download_FW;
    // A write goes on when this program ends; any other run ends with it where the system can
    // do so.
    const std::unique_ptr<ToolProcess> process = ToolProcess::create(
        writes ? ToolProcess::OnProgramEnd::KeepRunning : ToolProcess::OnProgramEnd::EndRun);
    // Started before the tool, so the time taken to start it counts towards the run limit.
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!process->start(program, arguments)) {
        qInfo() << "Failed to start" << program << arguments << "-" << process->errorString();
        result.exitCode = dfuNotStartedExitCode;
        return result;
    }
    // Declared after process and so destroyed before it: on return the registration goes while the
    // process it refers to still exists.
    const ToolRuns::Registration registration(runs, *process, writes);
    // Started while stopRuns looked through the running tools: ended here instead. A write that
    // has begun goes on.
    if (runs.stopped() && !writes)
        process->endRun();

    QByteArray output;
    bool endedAtLimit = false;
    if (!process->waitForFinished(lateMs)) {
        // Reading empties the process's buffer, so this part is kept and the rest is appended to
        // it after the run.
        output = process->readAllStandardOutput();
        qInfo() << "waitForFinished(): Process did not finish in time, exit status:"
                << process->exitStatus() << "and output:" << utf8UpToNul(output);
        // The limit counts from the start, not from the late time: with 30000 and 240000 ms about
        // 210000 ms are left. A limit below the late time gives a negative value, and the tool is
        // ended at once, as with LateTool::End.
        const qint64 left = late == LateTool::End ? 0 : limitMs - sinceStart.elapsed();
        if (left > 0)
            qInfo().nospace() << "will wait again, at most " << (left + 999) / 1000 << " s more";
        else
            qInfo() << "will not wait again";
        if (left <= 0 || !process->waitForFinished(int(left))) {
            qWarning().nospace() << "The tool still runs after " << sinceStart.elapsed() / 1000
                                 << " s, ending it: " << program;
            process->endRun();
            // Gives the ended tool up to five seconds to finish, so that its last output can still
            // be collected; the wait is bounded so that the caller is not blocked for good.
            process->waitForFinished(5000);
            endedAtLimit = true;
        }
    }
    output += process->readAllStandardOutput();
    result.output = utf8UpToNul(output);
    result.errorOutput = utf8UpToNul(process->readAllStandardError());
    // Tested first, because a tool ended by force may look like a crash; the caller can thus tell
    // a run cut off at its limit from one that crashed by itself.
    if (endedAtLimit)
        result.exitCode = dfuEndedAtLimitExitCode;
    else
        result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode()
                                                                        : dfuCrashedExitCode;
    if (result.exitCode != 0) {
        qInfo() << "Exit with" << result.exitCode << "from" << program << arguments
                << "returned:" << result.output;
        // The tool's own explanation of the failure, when it gave one.
        if (!result.errorOutput.isEmpty())
            qInfo() << "Standard error of the failed run:" << result.errorOutput;
    }
    return result;
}
