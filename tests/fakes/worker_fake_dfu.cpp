// A scripted device for the worker's tests, standing in for the DFU tool. Its state is a folder
// named by WORKER_FAKE_DIR, which the test changes between runs:
//   list.txt       printed by a listing (absent: no device)
//   otp.bin        the OTP area; flash.bin the flash, read by uploads at the "-s" address
//   fail-<kind>    makes that kind print the file's content and exit with 74 (kinds: list,
//                  otp, flash, download)
//   sleep-<kind>   holds that kind for the number of milliseconds written in it
//   err-<kind>     written to standard error by that kind, whatever else it does
// Every run appends "<kind> <arguments>" to calls.txt; a download copies the image to flash.bin.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    stateDir = qEnvironmentVariable("WORKER_FAKE_DIR");
    const QStringList args = application.arguments().mid(1);

    QString kind = QStringLiteral("other");
    if (args.contains(QStringLiteral("-l")))
        kind = QStringLiteral("list");
    else if (args.contains(QStringLiteral("-D")))
        kind = QStringLiteral("download");
    else if (args.contains(QStringLiteral("-U")))
        kind = args.contains(QStringLiteral("2")) ? QStringLiteral("otp") : QStringLiteral("flash");

    writeAll(statePath(QStringLiteral("calls.txt")), (kind + ' ' + args.join(' ') + '\n').toUtf8(),
             QIODevice::Append);
    const QByteArray errorText = readAll(statePath(QStringLiteral("err-") + kind));
    std::fwrite(errorText.constData(), 1, size_t(errorText.size()), stderr);
    const QByteArray sleep = readAll(statePath(QStringLiteral("sleep-") + kind));
    if (!sleep.isEmpty())
        QThread::msleep(sleep.trimmed().toULong());
    const QString failure = statePath(QStringLiteral("fail-") + kind);
    if (QFile::exists(failure)) {
        const QByteArray message = readAll(failure);
        std::fwrite(message.constData(), 1, size_t(message.size()), stdout);
        return 74;
    }

    if (kind == QLatin1String("list")) {
        const QByteArray listing = readAll(statePath(QStringLiteral("list.txt")));
        std::fwrite(listing.constData(), 1, size_t(listing.size()), stdout);
        return 0;
    }
    if (kind == QLatin1String("download")) {
        const QByteArray image = readAll(args.value(args.indexOf(QStringLiteral("-D")) + 1));
        return writeAll(statePath(QStringLiteral("flash.bin")), image, QIODevice::Truncate) ? 0
                                                                                            : 74;
    }
    if (kind == QLatin1String("otp") || kind == QLatin1String("flash")) {
        const QString target = args.value(args.indexOf(QStringLiteral("-U")) + 1);
        const QString range = args.value(args.indexOf(QStringLiteral("-s")) + 1);
        const int length = range.section(QLatin1Char(':'), 1).toInt();
        const QByteArray memory =
            readAll(statePath(kind == QLatin1String("otp") ? QStringLiteral("otp.bin")
                                                           : QStringLiteral("flash.bin")));
        if (QFile::exists(target))
            return 73;
        return writeAll(target, memory.left(length), QIODevice::NewOnly) ? 0 : 73;
    }
    return 0;
}
