// A scripted device standing in for the DFU tool (tests/common/fakedevicefolder.h drives it). Its
// state is a folder named by FAKE_DFU_DIR, which the test changes between runs. A run is of one
// kind: "list" (-l), "download" (-D), "otp" (-U from 0x1FFF7800), "flash" (any other -U) or
// "other".
//   list.txt       printed by a listing (absent: no device)
//   otp.bin        the OTP area; flash.bin the flash. An upload writes at most the requested
//                  number of bytes of the memory at the "-s" address into the file after "-U", as
//                  a device returns the head of its memory; without the memory file it writes
//                  nothing. Like dfu-util, it refuses an existing "-U" file (exit code 73).
//   out-<kind>     written to standard output by that kind, first
//   err-<kind>     written to standard error by that kind, whatever else it does
//   sleep-<kind>   holds that kind for the number of milliseconds written in it
//   fail-<kind>    makes that kind print the file's content and exit with the code in
//                  exit-<kind> (default 74), after the above
// Every run appends a line to calls.txt: its kind and its arguments, separated by tabs. A download
// copies the image to flash.bin.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

QString stateDir;

QString statePath(const QString &name)
{
    return stateDir + QLatin1Char('/') + name;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &data, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | mode) && file.write(data) == data.size();
}

void print(std::FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

QString argumentAfter(const QStringList &args, const QString &option)
{
    const int at = args.indexOf(option);
    return at < 0 ? QString() : args.value(at + 1);
}

QString kindOf(const QStringList &args)
{
    if (args.contains(QStringLiteral("-l")))
        return QStringLiteral("list");
    if (args.contains(QStringLiteral("-D")))
        return QStringLiteral("download");
    if (args.contains(QStringLiteral("-U")))
        return argumentAfter(args, QStringLiteral("-s")).startsWith(QLatin1String("0x1FFF7800:"))
                   ? QStringLiteral("otp")
                   : QStringLiteral("flash");
    return QStringLiteral("other");
}

int upload(const QStringList &args, const QString &memoryName)
{
    const QString target = argumentAfter(args, QStringLiteral("-U"));
    if (target.isEmpty())
        return 0;
    if (QFile::exists(target)) {
        print(stderr, "dfu-util: Cannot open file " + QFile::encodeName(target) +
                          " for writing: File exists\n");
        return 73;
    }
    const QString memoryPath = statePath(memoryName);
    if (!QFile::exists(memoryPath))
        return 0;
    const int length =
        argumentAfter(args, QStringLiteral("-s")).section(QLatin1Char(':'), 1).toInt();
    return writeAll(target, readAll(memoryPath).left(length), QIODevice::NewOnly) ? 0 : 73;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // The scripted bytes go out as they are: Windows' text mode would add a CR before each LF.
    // A test that wants the CR LF of a Windows tool scripts it.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication application(argc, argv);
    stateDir = qEnvironmentVariable("FAKE_DFU_DIR");
    const QStringList args = application.arguments().mid(1);
    const QString kind = kindOf(args);

    writeAll(statePath(QStringLiteral("calls.txt")),
             (QStringList(kind) + args).join(QLatin1Char('\t')).toUtf8() + '\n', QIODevice::Append);
    print(stdout, readAll(statePath(QStringLiteral("out-") + kind)));
    print(stderr, readAll(statePath(QStringLiteral("err-") + kind)));
    const QByteArray sleep = readAll(statePath(QStringLiteral("sleep-") + kind));
    if (!sleep.isEmpty())
        QThread::msleep(sleep.trimmed().toULong());
    const QString failure = statePath(QStringLiteral("fail-") + kind);
    if (QFile::exists(failure)) {
        print(stdout, readAll(failure));
        const QByteArray code = readAll(statePath(QStringLiteral("exit-") + kind)).trimmed();
        return code.isEmpty() ? 74 : code.toInt();
    }

    if (kind == QLatin1String("list")) {
        print(stdout, readAll(statePath(QStringLiteral("list.txt"))));
        return 0;
    }
    if (kind == QLatin1String("download")) {
        const QByteArray image = readAll(argumentAfter(args, QStringLiteral("-D")));
        return writeAll(statePath(QStringLiteral("flash.bin")), image, QIODevice::Truncate) ? 0
                                                                                            : 74;
    }
    if (kind == QLatin1String("otp"))
        return upload(args, QStringLiteral("otp.bin"));
    if (kind == QLatin1String("flash"))
        return upload(args, QStringLiteral("flash.bin"));
    return 0;
}
