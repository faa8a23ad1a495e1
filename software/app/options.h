#pragma once

class QCoreApplication;
#include <QString>
#include <QStringList>

namespace simulator {
// Talk to the simulator script instead of the DFU tool.
extern bool use;
} // namespace simulator

// Route all log output into the log window.
extern bool useLogWindow;

// Parses -s/-S/-l from the application's command line; an unknown option ends the process.
void parseOptions(const QCoreApplication &application);

// The same on an explicit argument list (the program name first); for tests. Returns false
// where parseOptions would end the process, with the parser's message in *error.
bool parseOptionList(const QStringList &arguments, QString *error);

// The info lines that say which device mode is in use and what the build is.
void logModeLine();
void logBuildLine();
