// The termination requests of a Unix system: SIGINT, SIGTERM and SIGHUP, handled as
// terminationsignals.h says.
#include "app/terminationsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What markShutdownStarted sends on the signal channel in place of a signal's number.
constexpr char shutdownMark = 0;

// The signal handler gets nothing but the signal's number, so the channel it writes to must be
// found at namespace scope. Set once by installTerminationHandling, before the handler is
// installed; markShutdownStarted writes to it too.
int signalChannelWriteEnd = -1;

// The GUI thread's end of the channel on which the watcher thread tells of a first signal. It is
// made before the application object exists, and taken up by connectTerminationRequests once it
// does (which has no other way to it). Set once by installTerminationHandling.
int firstSignalReadEnd = -1;

const QString notifierName = QStringLiteral("firstTerminationSignal");

// Runs the reaction when the watcher thread tells of a first signal; the application owns it.
class FirstSignalNotifier : public QSocketNotifier
{
public:
    FirstSignalNotifier(int readEnd, QObject *parent) : QSocketNotifier(readEnd, Read, parent)
    {
        setObjectName(notifierName);
        connect(this, &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(socket(), &byte, 1);
            if (reaction)
                reaction();
        });
    }

    std::function<void()> reaction;
};

void onSignal(int signal)
{
    // Only async-signal-safe work here; the watcher thread does the rest.
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalChannelWriteEnd, &byte, 1);
    errno = savedErrno;
}

// A plain thread, not the GUI thread: a second signal must work while the GUI thread waits for a
// tool (the self-test at start-up, the shutdown's waits for the worker). A first signal goes on
// to the GUI thread as a byte that waits in the channel until the event loop runs, so a signal
// during set-up is acted on once the loop has started.
void watchSignals(int signalReadEnd, int firstSignalWriteEnd)
{
    int received = 0;
    bool shutdownStarted = false;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(signalReadEnd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        if (byte == shutdownMark) {
            shutdownStarted = true;
            continue;
        }
        ++received;
        if (received > 1 || shutdownStarted) {
            endForSignal(byte, true);
            return;
        }
        [[maybe_unused]] const ssize_t written = ::write(firstSignalWriteEnd, &byte, 1);
    }
}

} // namespace

void installTerminationHandling()
{
    int signalChannel[2] = {-1, -1};
    int firstSignalChannel[2] = {-1, -1};
    if (signalChannelWriteEnd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalChannel) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, firstSignalChannel) != 0)
        return;
    // Every DFU tool run is a child process: it has no use for these.
    for (const int fd :
         {signalChannel[0], signalChannel[1], firstSignalChannel[0], firstSignalChannel[1]})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    signalChannelWriteEnd = signalChannel[0];
    firstSignalReadEnd = firstSignalChannel[1];
    std::thread(watchSignals, signalChannel[1], firstSignalChannel[0]).detach();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
}

void connectTerminationRequests(TerminationReaction reaction)
{
    auto *application = QCoreApplication::instance();
    if (firstSignalReadEnd < 0 || !application)
        return;
    auto *notifier = static_cast<FirstSignalNotifier *>(
        application->findChild<QSocketNotifier *>(notifierName, Qt::FindDirectChildrenOnly));
    if (!notifier)
        notifier = new FirstSignalNotifier(firstSignalReadEnd, application);
    notifier->reaction = std::move(reaction.orderlyStop);
}

void markShutdownStarted()
{
    if (signalChannelWriteEnd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(signalChannelWriteEnd, &shutdownMark, 1);
}
