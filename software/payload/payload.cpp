#include "payload/payload.h"

#include <QDebug>
#include <QFile>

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
        if (QFile::copy(QStringLiteral(":resources/") + name, target)) {
            qDebug() << "Extracted " << name;
        } else {
            qInfo() << "Failed to extract " << name;
            allCopied = false;
        }
    }
    return strict ? allCopied : true;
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
