#include "dfu/dfurunner.h"

#include "payload/textfile.h"

#include <QDebug>
#include <QProcess>

int dfuToolTimeLimitMs = 30000;

namespace {
// Listings run every second or so; they are announced only at a raised verbosity, which
// nothing in the program sets.
int listingVerbosity = QDebug::DefaultVerbosity;
} // namespace

DfuResult runDfuTool(DfuCommand command, const QStringList &extraArguments)
{
    const DfuInvocation invocation = commandTable[command];
    QString program = invocation.program;
    if (!toolDirectory.isEmpty())
        program = toolDirectory + QLatin1Char('/') + program;
    const QStringList arguments = invocation.arguments + extraArguments;

    if (command != list)
        qInfo() << "Start " << program << arguments;
    else if (listingVerbosity > QDebug::DefaultVerbosity)
        qDebug() << "Start " << program << arguments;

    QProcess process;
    process.start(program, arguments, QIODevice::ReadWrite);
    DfuResult result;
    if (!process.waitForStarted(-1)) {
        qInfo() << "Failed to start" << program << arguments << "-" << process.errorString();
        result.exitCode = dfuNotStartedExitCode;
        return result;
    }

    QByteArray output;
    if (!process.waitForFinished(dfuToolTimeLimitMs)) {
        output = process.readAllStandardOutput();
        qInfo() << "waitForFinished(): Process did not finish in time, exit status:"
                << process.exitStatus() << "and output:" << utf8UpToNul(output);
        qInfo() << "will wait again, forever";
        process.waitForFinished(-1);
    }
    output += process.readAllStandardOutput();
    result.output = utf8UpToNul(output);
    result.errorOutput = utf8UpToNul(process.readAllStandardError());
    result.exitCode =
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : dfuCrashedExitCode;
    if (result.exitCode != 0)
        qInfo() << "Exit with" << result.exitCode << "from" << program << arguments
                << "returned:" << result.output << "and on standard error:" << result.errorOutput;
    return result;
}
