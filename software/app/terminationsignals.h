#pragma once

#include <functional>

// SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, a session ending, a closed terminal). main()
// installs the handling first of all, so that a signal during set-up is handled too. On Windows
// the same for the console's events (windowsconsolesignals.cpp): Ctrl+C (as SIGINT), Ctrl+Break
// (SIGBREAK) and the console closed (SIGTERM).
//
// The first signal runs the reaction given to setFirstSignalReaction on the GUI thread, once the
// event loop runs: the orderly exit, which removes the work directory. A later signal, or any
// signal once the shutdown has begun, ends the process at once: it ends the running DFU tool
// unless that tool writes the firmware, removes the work directory and exits with 128 + the
// signal's number.
void installTerminationSignals();

// GUI thread, once the application object exists. A signal that came before is reacted to once
// the event loop runs.
void setFirstSignalReaction(std::function<void()> reaction);

// From here on every signal ends the process at once (the shutdown's own waits are bounded, but
// whoever sends a signal then wants the process gone).
void markShutdownStarted();

// For tests: the exit that a second signal takes, without the exit; returns the exit code.
int endForSignal(int signal, bool exit);
