#pragma once

class QCoreApplication;

// SIGINT and SIGTERM (Ctrl+C in a terminal, a session ending) end the event loop like closing
// the window does, so that the shutdown runs and the work directory is removed.
void quitOnTerminationSignals(QCoreApplication &application);
