/*
 * Reads whole files as raw bytes or as text; only the text path throws when opening fails.
 */
#include "payload/textfile.h"

#include <QFile>

QString utf8UpToNul(const QByteArray &bytes)
{
    // No NUL gives -1; a NUL at index 0 gives empty text.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw QStringLiteral("Couldn't open file: %1").arg(path);
    return utf8UpToNul(file.readAll());
}

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
