#include "dfu/spawnedtool.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Where no pidfd can be had, the end of the tool is looked for this often.
constexpr int exitCheckIntervalMs = 10;
// How long a tool that is ended with its run still going is waited for.
constexpr int endWaitMs = 30000;

int openExitFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    Q_UNUSED(pid)
    return -1;
#endif
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A download must not die when this program ends before it: its progress lines then go into a
// closed pipe, which would raise SIGPIPE. A spawned program keeps the signals that its parent
// ignores, so this program ignores SIGPIPE from its first tool run on (as QProcess does); its own
// writes into a closed pipe then fail quietly as well.
void ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

std::unique_ptr<ToolProcess> ToolProcess::create(OnProgramEnd onProgramEnd)
{
    // Here no run is ended by this program's end: the tool is in a process group of its own,
    // which nothing ends with the program.
    Q_UNUSED(onProgramEnd)
    return std::make_unique<SpawnedTool>();
}

SpawnedTool::~SpawnedTool()
{
    // As long as QProcess waits: a tool stuck in the kernel (a USB transfer) may not end at
    // once, and the thread must not hang on it.
    if (running) {
        ::kill(pid, SIGKILL);
        waitForFinished(endWaitMs);
    }
    closeAll();
}

bool SpawnedTool::start(const QString &program, const QStringList &arguments)
{
    ignoreSigpipe();

    int input[2], out[2], err[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(input[0]), ::close(input[1]);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(input[0]), ::close(input[1]), ::close(out[0]), ::close(out[1]);
        return false;
    }

    const QByteArray programName = QFile::encodeName(program);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()));
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(programName.constData()));
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
    // A process group of its own: a Ctrl+C in the terminal goes to the foreground group, which
    // then holds only this program, and the program decides what to do. Ending a tool ends its
    // whole group, with anything the tool started (the simulator is a shell script).
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

    const int failed =
        ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    ::close(input[0]), ::close(out[1]), ::close(err[1]);
    inputFd = input[1];
    output.fd = out[0];
    errorOutput.fd = err[0];
    if (failed != 0) {
        pid = 0;
        error = QString::fromLocal8Bit(std::strerror(failed));
        closeAll();
        return false;
    }
    running = true;
    ::fcntl(output.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(errorOutput.fd, F_SETFL, O_NONBLOCK);
    exitFd = openExitFd(pid);
    return true;
}

bool SpawnedTool::waitForFinished(int msecs)
{
    if (!running)
        return true;
    const QDeadlineTimer deadline(msecs < 0 ? qint64(QDeadlineTimer::Forever) : qint64(msecs));
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        for (const Stream *stream : {&output, &errorOutput})
            if (stream->fd >= 0)
                fds[count++] = {stream->fd, POLLIN, 0};
        if (exitFd >= 0)
            fds[count++] = {exitFd, POLLIN, 0};
        qint64 timeout = deadline.remainingTime();
        if (exitFd < 0 && (timeout < 0 || timeout > exitCheckIntervalMs))
            timeout = exitCheckIntervalMs;
        const int ready = ::poll(fds, count, int(timeout));
        if (ready < 0 && errno != EINTR)
            return false;
        readAvailable(output);
        readAvailable(errorOutput);

        // Once the pidfd is readable the tool is waitable; without one this asks every turn.
        int waitStatus = 0;
        const pid_t ended = ::waitpid(pid, &waitStatus, WNOHANG);
        if (ended == pid) {
            reaped(waitStatus);
            return true;
        }
        if (ended < 0 && errno != EINTR) {
            // Reaped elsewhere: how it ended is unknown, so it does not count as a success.
            reaped(-1);
            return true;
        }
        if (deadline.hasExpired())
            return false;
    }
}

void SpawnedTool::reaped(int waitStatus)
{
    running = false;
    if (waitStatus == -1) {
        status = QProcess::CrashExit;
        code = -1;
    } else if (WIFSIGNALED(waitStatus)) {
        status = QProcess::CrashExit;
        code = WTERMSIG(waitStatus);
    } else {
        status = QProcess::NormalExit;
        code = WEXITSTATUS(waitStatus);
    }
    // What the tool wrote before it ended. Something it started may still hold the pipes open;
    // that is not waited for.
    readAvailable(output);
    readAvailable(errorOutput);
    closeFd(exitFd);
}

void SpawnedTool::endRun()
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

QByteArray SpawnedTool::take(Stream &stream)
{
    QByteArray taken;
    taken.swap(stream.data);
    return taken;
}

void SpawnedTool::readAvailable(Stream &stream)
{
    char buffer[65536];
    while (stream.fd >= 0) {
        const ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
        if (got > 0) {
            stream.data.append(buffer, int(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            closeFd(stream.fd);
        } else if (errno != EINTR) {
            return;
        }
    }
}

void SpawnedTool::closeAll()
{
    closeFd(inputFd);
    closeFd(exitFd);
    closeFd(output.fd);
    closeFd(errorOutput.fd);
}
