#pragma once

#include <QByteArray>
#include <QString>

// Bytes as UTF-8 text up to the first NUL byte (files and the DFU tool's output are read so).
QString utf8UpToNul(const QByteArray &bytes);

// The whole file as UTF-8 text, up to its first NUL byte. A file that cannot be opened raises
// the error text "Couldn't open file: <path>" (a QString); this is the program's one exception.
QString readTextFile(const QString &path);

// The whole file's bytes; empty when it cannot be opened.
QByteArray readFileBytes(const QString &path);
