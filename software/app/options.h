#pragma once

class QCoreApplication;
#include <QString>
#include <QStringList>

// What the command line chose.
struct Options
{
    bool useSimulator = false; // talk to the simulator script instead of the DFU tool
    bool useLogWindow = false; // route all log output into the log window
};

// Parses -s/-S/-l from the application's command line; an unknown option ends the process.
Options parseOptions(const QCoreApplication &application);

// The same on an explicit argument list (the program name first); for tests. Returns false
// where parseOptions would end the process, with the parser's message in *error.
bool parseOptionList(const QStringList &arguments, Options *options, QString *error);

// The info lines that say which device mode is in use and what the build is.
void logModeLine(bool useSimulator);
void logBuildLine();
