#pragma once

#include <QString>
#include <QtGlobal>

// Writes the standard error line of one message: "<Level>: <text> (<file>:<line>, <function>)"
// with the text in the local 8-bit encoding, its control characters escaped, and "(null)" for an
// absent file or function.
// A type outside the five known ones writes nothing. Safe on any thread.
void writeStandardErrorLine(QtMsgType type, const QMessageLogContext &context, const QString &text);

// The text with every control character but the line feed and the tab written as an escape: \r,
// or \x and two hex digits (\x1b for ESC). Device and tool text thus reaches a terminal as text.
QString escapeControlCharacters(const QString &text);
