#pragma once

#include "identity/productinfo.h"

#include <QByteArray>
#include <QDebug>
#include <QPair>
#include <QString>
#include <QVector>

struct FW_Info
{
    ProductInfo product;
    QString name;
    QString revision;
    QVector<QPair<QString, QString>> details;
    bool valid = false;

    QString toString() const;
};

// Writes toString() unquoted, restoring the stream's state afterwards.
QDebug operator<<(QDebug debug, const FW_Info &info);

// Finds and parses the firmware information block in any byte array.
FW_Info parseFwInfo(const QByteArray &data);
// Reads and parses a file; an unreadable file gives the default record.
FW_Info readFwInfo(const QString &path);
// One 32-byte text field at offset: Latin-1 up to its NUL; no NUL (or out of range) gives a null
// text.
QString readFixedString(const QByteArray &data, int offset);
