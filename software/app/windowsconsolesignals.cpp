// The termination "signals" of a Windows console: Ctrl+C, Ctrl+Break and closing the console
// window, when the program was started from a console (or attached to one for its log). They
// follow the rules of terminationsignals.h: the first asks for the orderly exit on the GUI thread,
// a later one ends the process at once, and none of them ends a write.
#include "app/windowsconsolesignals.h"

#include "app/terminationsignals.h"
#include "app/windowsconsole.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <windows.h>

namespace {

// Windows calls the console handler on a thread of its own, with nothing but the event: the state
// it shares with the rest of the program must be found at namespace scope.

// Whether the shutdown has begun (markShutdownStarted, GUI thread).
std::atomic<bool> consoleShutdownStarted{false};
// How many events have come.
std::atomic<int> consoleEventsReceived{0};

// The first event's reaction, which the GUI thread sets. A first event before there is a
// reaction waits here until there is one.
struct FirstEventReaction
{
    std::mutex lock;
    std::function<void()> reaction;
    bool set = false;
    bool pending = false;
};
FirstEventReaction firstEvent;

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
        std::lock_guard<std::mutex> lock(firstEvent.lock);
        reaction = firstEvent.reaction;
    }
    if (reaction)
        reaction();
}

// Called with firstEvent.lock held.
void queueFirstReaction()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { runFirstReaction(); }, Qt::QueuedConnection);
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signal = signalOf(event);
    if (consoleEventsReceived.fetch_add(1) > 0 || consoleShutdownStarted) {
        endForSignal(signal, true);
        return TRUE;
    }
    {
        std::lock_guard<std::mutex> lock(firstEvent.lock);
        if (firstEvent.set)
            queueFirstReaction();
        else
            firstEvent.pending = true;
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

void installTerminationHandling()
{
    // The console the program was started from, if any, takes its log and sends it Ctrl+C:
    // attached before anything is logged.
    attachToStartingConsole();
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void reactToConsoleEvents(std::function<void()> reaction)
{
    std::lock_guard<std::mutex> lock(firstEvent.lock);
    firstEvent.reaction = std::move(reaction);
    firstEvent.set = true;
    if (firstEvent.pending) {
        firstEvent.pending = false;
        queueFirstReaction();
    }
}

void markShutdownStarted()
{
    consoleShutdownStarted = true;
}
