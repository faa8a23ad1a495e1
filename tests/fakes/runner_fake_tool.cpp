// Stands in for the DFU tool in the runner's tests. Its arguments say what to do, in order:
//   --out TEXT      write TEXT to standard output (\n and \0 escapes are expanded)
//   --err TEXT      write TEXT to standard error
//   --sleep-ms N    sleep N milliseconds
//   --exit N        exit with code N
//   --touch PATH    make the file PATH
//   --crash         abort (on Windows: end with an access violation's code, as a crash does)
//   --group         write "group <process group> <process id>" (not on Windows)
//   --echo-args     write every argument after this one on a line of its own, in UTF-8, as
//                   the process received it (on Windows from its wide command line)
//   --spawn-sleep N start a copy of itself that sleeps N milliseconds, and write "child <id>"
// Anything else is ignored, so the fake can follow the fixed arguments of any command.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

QByteArray unescape(const char *text)
{
    QByteArray out;
    for (const char *p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            out += '\n';
            ++p;
        } else if (p[0] == '\\' && p[1] == '0') {
            out += '\0';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The arguments after the one at index "from", as the process received them.
QByteArray argumentLines(int argc, char **argv, int from)
{
    QByteArray out;
#ifdef Q_OS_WIN
    Q_UNUSED(argv)
    int count = 0;
    LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    Q_UNUSED(argc)
    for (int i = from + 1; wide && i < count; ++i)
        out += QString::fromWCharArray(wide[i]).toUtf8() + '\n';
    ::LocalFree(wide);
#else
    for (int i = from + 1; i < argc; ++i)
        out += QByteArray(argv[i]) + '\n';
#endif
    return out;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // The scripted bytes go out as they are: Windows' text mode would add a CR before each LF.
    // A test that wants the CR LF of a Windows tool scripts it.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The arguments in UTF-8, from the wide command line: argv has them in the ANSI code page.
    std::vector<QByteArray> utf8Arguments;
    std::vector<char *> utf8Argv;
    int count = 0;
    LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i)
        utf8Arguments.push_back(QString::fromWCharArray(wide[i]).toUtf8());
    ::LocalFree(wide);
    for (QByteArray &argument : utf8Arguments)
        utf8Argv.push_back(argument.data());
    if (int(utf8Argv.size()) == argc)
        argv = utf8Argv.data();
#endif
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--out") && hasValue) {
            const QByteArray text = unescape(argv[++i]);
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            std::fflush(stdout);
        } else if (!std::strcmp(argv[i], "--err") && hasValue) {
            std::fputs(argv[++i], stderr);
        } else if ((!std::strcmp(argv[i], "--out-bytes") || !std::strcmp(argv[i], "--err-bytes")) &&
                   hasValue) {
            // More than a command line can carry on Windows: 'o' or 'e' that many times.
            FILE *stream = argv[i][2] == 'o' ? stdout : stderr;
            const QByteArray text(std::atoi(argv[++i]), stream == stdout ? 'o' : 'e');
            std::fwrite(text.constData(), 1, size_t(text.size()), stream);
            std::fflush(stream);
        } else if (!std::strcmp(argv[i], "--sleep-ms") && hasValue) {
            QThread::msleep(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--exit") && hasValue) {
            return std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--touch") && hasValue) {
            QFile marker(QString::fromUtf8(argv[++i]));
            if (!marker.open(QIODevice::WriteOnly))
                return 1;
        } else if (!std::strcmp(argv[i], "--echo-args")) {
            const QByteArray lines = argumentLines(argc, argv, i);
            std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
            std::fflush(stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--spawn-sleep") && hasValue) {
            qint64 child = 0;
            QProcess::startDetached(QString::fromLocal8Bit(argv[0]),
                                    {QStringLiteral("--sleep-ms"), QString::fromLatin1(argv[++i])},
                                    QString(), &child);
            const QByteArray line = "child " + QByteArray::number(child) + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
#ifndef Q_OS_WIN
        } else if (!std::strcmp(argv[i], "--group")) {
            std::printf("group %ld %ld", long(::getpgrp()), long(::getpid()));
            std::fflush(stdout);
        } else if (!std::strcmp(argv[i], "--sigpipe")) {
            struct sigaction current = {};
            ::sigaction(SIGPIPE, nullptr, &current);
            std::printf("SIGPIPE %s", current.sa_handler == SIG_IGN ? "ignored" : "handled");
            std::fflush(stdout);
#endif
        } else if (!std::strcmp(argv[i], "--crash")) {
#ifdef Q_OS_WIN
            // abort() ends a Windows program with exit code 3, as an ordinary exit; a crash ends
            // it with the exception's code.
            ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
#endif
            std::abort();
        }
    }
    return 0;
}
