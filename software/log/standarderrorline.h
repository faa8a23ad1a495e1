#pragma once

#include <QString>
#include <QtGlobal>

// Writes the standard error line of one message: "<Level>: <text> (<file>:<line>, <function>)"
// with the text in the local 8-bit encoding, its control characters escaped, and "(null)" for an
// absent file or function.
// A type outside the five known ones writes nothing. Safe on any thread.
void writeStandardErrorLine(QtMsgType type, const QMessageLogContext &context, const QString &text);

// The text with every control character but the line feed, the tab and the carriage return
// written as an escape: \x and two hex digits (\x1b for ESC). A carriage return before a line
// feed is dropped (CR LF ends a line as LF does); a lone one stays, as the DFU tool redraws its
// progress line with it. Device and tool text thus reaches a terminal as text.
QString escapeControlCharacters(const QString &text);
