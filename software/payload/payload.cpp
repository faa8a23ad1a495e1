#include "payload/payload.h"

#include "payload/textfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {

// Copies a carried file into the work directory as QFile::copy does (a target that exists is
// not replaced; the copy gets the source's permissions), but without waiting for the data to
// reach the disk, which QFile::copy does for every file: the folder is temporary.
bool extractFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray data = in.readAll();
    if (out.write(data) != data.size() || !out.flush()) {
        out.remove();
        return false;
    }
    out.close();
    return out.setPermissions(in.permissions());
}

// Files the DFU tool needs beside it (the Windows build's dfu-util.exe loads libusb-1.0.dll from
// its own folder); the Linux build carries none.
const QString dfuToolLibraryFolder = QStringLiteral(":resources/dfu-tool-libraries");

bool extractDfuToolLibraries(const QString &directory)
{
    bool allCopied = true;
    const QStringList names = QDir(dfuToolLibraryFolder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (extractFile(dfuToolLibraryFolder + QLatin1Char('/') + name,
                        directory + QLatin1Char('/') + name)) {
            qDebug() << "Extracted " << name;
        } else {
            qInfo() << "Failed to extract " << name;
            allCopied = false;
        }
    }
    return allCopied;
}

} // namespace

bool extractPayload(const QList<PayloadFile> &ids, bool strict)
{
    if (!workDirValid()) {
        qInfo() << "Failed to create temporary directory:" << workDirErrorString();
        return false;
    }
    return extractPayloadInto(workDirPath(), ids, strict);
}

bool extractPayloadInto(const QString &directory, const QList<PayloadFile> &ids, bool strict)
{
    bool allCopied = true;
    for (const PayloadFile id : ids) {
        const QString name = payloadFileNames.value(id);
        const QString target = directory + QLatin1Char('/') + name;
        if (extractFile(QStringLiteral(":resources/") + name, target)) {
            qDebug() << "Extracted " << name;
        } else {
            qInfo() << "Failed to extract " << name;
            allCopied = false;
        }
        if (id == DfuTool && !extractDfuToolLibraries(directory))
            allCopied = false;
    }
    return strict ? allCopied : true;
}

QByteArray carriedFileBytes(PayloadFile id)
{
    return readFileBytes(QStringLiteral(":resources/") + payloadFileNames.value(id));
}

QString dfuToolPath()
{
    return QStringLiteral("%1/%2").arg(workDirPath(), dfuToolFileName);
}

bool makeExecutable(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        qWarning() << "Failed to mark file (doesn't exist) as executable:" << path;
        return false;
    }
    qDebug() << "Changing file permissions to make it executable:" << path;
    return file.setPermissions(file.permissions() | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                               QFileDevice::ExeOther);
}
