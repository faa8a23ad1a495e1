#include "app/options.h"

#include "base/platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <cstdlib>

namespace simulator {
bool use = false;
} // namespace simulator

bool useLogWindow = false;

namespace {

const QString useSimulatorName = QStringLiteral("use-simulator");
const QString noUseSimulatorName = QStringLiteral("no-use-simulator");
const QString useLogWindowName = QStringLiteral("use-log-window");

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

void applyOptions(const QCommandLineParser &parser)
{
    const bool noSimulator = parser.isSet(noUseSimulatorName);
    const bool withSimulator = parser.isSet(useSimulatorName);
    qDebug().nospace() << "Initial value of 'simulator::use'=" << simulator::use
                       << ", isSet('-s')=" << withSimulator << ", isSet('-S')=" << noSimulator;
    if (withSimulator)
        simulator::use = true;
    if (noSimulator)
        simulator::use = false;
    if (parser.isSet(useLogWindowName))
        useLogWindow = true;
}

} // namespace

void parseOptions(const QCoreApplication &application)
{
    QCommandLineParser parser;
    addOptions(parser);
    parser.process(application);
    applyOptions(parser);
}

bool parseOptionList(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(arguments)) {
        if (error)
            *error = parser.errorText();
        return false;
    }
    applyOptions(parser);
    return true;
}

void logModeLine()
{
    if (simulator::use)
        qInfo() << "Will use simulator (i.e. option 'use_simulator).";
    else
        qInfo() << "Will use real device (i.e. no option 'use_simulator'.)";
}

void logBuildLine()
{
    qInfo() << "Compiled for platform (OS):" << compiledPlatform() << "with 'DEBUG'"
            << (debugBuild() ? "defined" : "not defined");
}
