#pragma once

#include <QString>

#include <functional>

class QWidget;

// Requests from outside the program to end it, one implementation per system, chosen by the
// build: on Unix the signals SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, a session
// ending, a closed terminal; unixsignals.cpp); on Windows the console's events Ctrl+C (as
// SIGINT), Ctrl+Break (SIGBREAK) and the console closed (SIGTERM) (windowsconsolesignals.cpp),
// and the end of the session (windowssession.cpp).
//
// The first request runs the orderly stop on the GUI thread, once the event loop runs: the
// orderly exit, which removes the work directory. A later signal, or any signal once the
// shutdown has begun, ends the process at once: it ends the running DFU tool unless that tool
// writes the firmware, removes the work directory and exits with 128 + the signal's number. The
// session end leads to the same orderly stop, by rules of its own (windowssession.h).

// What the program does on a request from outside; given once, on the GUI thread.
struct TerminationReaction
{
    QWidget *window = nullptr;         // the main window; the Windows session end is held back
                                       // through its handle
    QString blockReason;               // the reason Windows shows while a write holds the session
                                       // end back (sessionEndBlockReason)
    std::function<bool()> writing;     // whether the firmware is being written now
    std::function<void()> orderlyStop; // the first request's reaction
};

// First of all in main(), so that a signal during set-up is handled too (and, on Windows, the
// program attaches to the console it was started from: see windowsconsole.h).
void installTerminationHandling();

// Once, on the GUI thread, once the application object and the main window exist. A signal that
// came before is reacted to once the event loop runs. Without installTerminationHandling there
// are no signals to react to (on Windows the session end is still reacted to).
void connectTerminationRequests(TerminationReaction reaction);

// From here on every signal ends the process at once (the shutdown's own waits are bounded, but
// whoever sends a signal then wants the process gone).
void markShutdownStarted();

// The exit that a second signal takes, the same on every system (signalexit.cpp); with exit
// false (for tests) it returns the exit code instead of ending the process.
int endForSignal(int signal, bool exit);
