/*
 * Turns the command line into an Options value and logs the chosen mode and the build. Both
 * parsing entry points register the same options and share one step that maps set flags to fields,
 * so they differ only in how they handle bad arguments. No state is kept between calls; the caller
 * holds the result and passes the mode on for logging.
 */
#include "app/options.h"

#include "base/platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <cstdlib>

namespace {

const QString useSimulatorName = QStringLiteral("use-simulator");
const QString noUseSimulatorName = QStringLiteral("no-use-simulator");
const QString useLogWindowName = QStringLiteral("use-log-window");

// An option added here is accepted by both entry points, but changes nothing until applyOptions
// also reads it.
void addOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {{QStringLiteral("s"), useSimulatorName},
         QStringLiteral("Use simulated device interaction."),
         QString(),
         QString()},
        {{QStringLiteral("S"), noUseSimulatorName},
         QStringLiteral("Disable use of simulated device interaction."),
         QString(),
         QString()},
        {{QStringLiteral("l"), useLogWindowName},
         QStringLiteral("Enable use of log window (open it with Ctrl-l)"),
         QString(),
         QString()},
    });
}

Options applyOptions(const QCommandLineParser &parser)
{
    Options options;
    const bool noSimulator = parser.isSet(noUseSimulatorName);
    const bool withSimulator = parser.isSet(useSimulatorName);
    qDebug().nospace() << "Initial value of 'simulator::use'=" << options.useSimulator
                       << ", isSet('-s')=" << withSimulator << ", isSet('-S')=" << noSimulator;
    if (withSimulator)
        options.useSimulator = true;
    // Checked after -s so that -S wins whatever their order: "-S -s" sets true above, then false
    // here.
    if (noSimulator)
        options.useSimulator = false;
    if (parser.isSet(useLogWindowName))
        options.useLogWindow = true;
    return options;
}

} // namespace

Options parseOptions(const QCoreApplication &application)
{
    QCommandLineParser parser;
    addOptions(parser);
    // Unlike parse(), process() prints the error and exits the process itself, so no failure
    // returns to the caller.
    parser.process(application);
    return applyOptions(parser);
}

bool parseOptionList(const QStringList &arguments, Options *options, QString *error)
{
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(arguments)) {
        if (error)
            *error = parser.errorText();
        return false;
    }
    // Reached only after a successful parse, so a failure leaves *options untouched; either
    // pointer may be null.
    const Options parsed = applyOptions(parser);
    if (options)
        *options = parsed;
    return true;
}

void logModeLine(bool useSimulator)
{
    if (useSimulator)
        qInfo() << "Will use simulator (i.e. option 'use_simulator).";
    else
        qInfo() << "Will use real device (i.e. no option 'use_simulator'.)";
}

void logBuildLine()
{
    qInfo() << "Compiled for platform (OS):" << compiledPlatform() << "with 'DEBUG'"
            << (debugBuild() ? "defined" : "not defined");
}
