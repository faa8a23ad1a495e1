#pragma once

#include <QString>

// The whole file as UTF-8 text, up to its first NUL byte. A file that cannot be opened raises
// the error text "Couldn't open file: <path>" (a QString); this is the program's one exception.
QString readTextFile(const QString &path);
