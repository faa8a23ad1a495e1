// Stands in for the DFU tool in the runner's tests. Its arguments say what to do, in order:
//   --out TEXT      write TEXT to standard output (\n and \0 escapes are expanded)
//   --err TEXT      write TEXT to standard error
//   --sleep-ms N    sleep N milliseconds
//   --exit N        exit with code N
//   --crash         abort
//   --group         write "group <process group> <process id>"
// Anything else is ignored, so the fake can follow the fixed arguments of any command.
#include <QByteArray>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--out") && hasValue) {
            const QByteArray text = unescape(argv[++i]);
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            std::fflush(stdout);
        } else if (!std::strcmp(argv[i], "--err") && hasValue) {
            std::fputs(argv[++i], stderr);
        } else if (!std::strcmp(argv[i], "--sleep-ms") && hasValue) {
            QThread::msleep(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--exit") && hasValue) {
            return std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--group")) {
            std::printf("group %ld %ld", long(::getpgrp()), long(::getpid()));
            std::fflush(stdout);
        } else if (!std::strcmp(argv[i], "--crash")) {
            std::abort();
        }
    }
    return 0;
}
