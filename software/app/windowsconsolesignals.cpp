// The termination "signals" of a Windows console: Ctrl+C, Ctrl+Break and closing the console
// window, when the program was started from a console (or attached to one for its log). They
// follow the rules of terminationsignals.h: the first asks for the orderly exit on the GUI thread,
// a later one ends the process at once, and none of them ends a write.
#include "app/terminationsignals.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "payload/workdir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMetaObject>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <windows.h>

namespace {

std::atomic<bool> shutdownStarted{false};
std::atomic<int> received{0};

// Windows calls the handler on a thread of its own; the GUI thread sets the reaction. A first
// event before there is a reaction waits here until there is one.
std::mutex reactionLock;
std::function<void()> firstReaction;
bool reactionSet = false;
bool firstPending = false;

// How long a closed console leaves the process before Windows ends it is about 5 s; the orderly
// exit gets most of it, the quick exit of a second signal the rest.
constexpr DWORD closeGraceMs = 3500;

int signalOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    default:
        return SIGTERM;
    }
}

void runFirstReaction()
{
    std::function<void()> reaction;
    {
        std::lock_guard<std::mutex> lock(reactionLock);
        reaction = firstReaction;
    }
    if (reaction)
        reaction();
}

// Called with reactionLock held.
void queueFirstReaction()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { runFirstReaction(); }, Qt::QueuedConnection);
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signal = signalOf(event);
    if (received.fetch_add(1) > 0 || shutdownStarted) {
        endForSignal(signal, true);
        return TRUE;
    }
    {
        std::lock_guard<std::mutex> lock(reactionLock);
        if (reactionSet)
            queueFirstReaction();
        else
            firstPending = true;
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The console is closing (or, for a console program, the session ends): Windows ends the
    // process once this returns, or a few seconds later. The orderly exit runs meanwhile; what it
    // has not done by then is done the quick way, which leaves a write running (in its own job,
    // which outlives this process).
    ::Sleep(closeGraceMs);
    endForSignal(signal, false);
    return TRUE;
}

} // namespace

void installTerminationSignals()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void setFirstSignalReaction(std::function<void()> reaction)
{
    std::lock_guard<std::mutex> lock(reactionLock);
    firstReaction = std::move(reaction);
    reactionSet = true;
    if (firstPending) {
        firstPending = false;
        queueFirstReaction();
    }
}

void markShutdownStarted()
{
    shutdownStarted = true;
}

#endif
