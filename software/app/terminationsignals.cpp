#include "app/terminationsignals.h"

#include "payload/workdir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSocketNotifier>

#include <atomic>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

int signalPipe[2] = {-1, -1};
// The watcher thread tells the GUI thread of a first signal through this pipe: a byte waits in it
// until the event loop runs, so a signal during set-up is acted on once the loop has started.
int firstSignalPipe[2] = {-1, -1};
std::atomic<bool> shutdownStarted{false};

// GUI thread only.
std::function<void()> firstReaction;
QSocketNotifier *firstSignalNotifier = nullptr;

void onSignal(int signal)
{
    // Only async-signal-safe work here; the watcher thread does the rest.
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

// A plain thread, not the GUI thread: a second signal must work while the GUI thread waits for a
// tool (the self-test at start-up, the shutdown's waits for the worker).
void watchSignals()
{
    int received = 0;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(signalPipe[1], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        ++received;
        if (received > 1 || shutdownStarted) {
            endForSignal(byte, true);
            return;
        }
        [[maybe_unused]] const ssize_t written = ::write(firstSignalPipe[0], &byte, 1);
    }
}

} // namespace

void installTerminationSignals()
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, firstSignalPipe) != 0)
        return;
    // Every DFU tool run is a child process: it has no use for these.
    for (const int fd : {signalPipe[0], signalPipe[1], firstSignalPipe[0], firstSignalPipe[1]})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::thread(watchSignals).detach();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
}

void setFirstSignalReaction(std::function<void()> reaction)
{
    firstReaction = std::move(reaction);
    auto *application = QCoreApplication::instance();
    if (firstSignalNotifier || firstSignalPipe[1] < 0 || !application)
        return;
    firstSignalNotifier =
        new QSocketNotifier(firstSignalPipe[1], QSocketNotifier::Read, application);
    QObject::connect(firstSignalNotifier, &QSocketNotifier::activated, application, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(firstSignalPipe[1], &byte, 1);
        if (firstReaction)
            firstReaction();
    });
}

void markShutdownStarted()
{
    shutdownStarted = true;
}
#elif !defined(Q_OS_WIN)
// Windows: windowsconsolesignals.cpp. Elsewhere no signal is handled.
void installTerminationSignals() {}
void setFirstSignalReaction(std::function<void()>) {}
void markShutdownStarted() {}
#endif
