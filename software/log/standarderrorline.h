#pragma once

#include <QString>
#include <QtGlobal>

// Writes the standard error line of one message: "<Level>: <text> (<file>:<line>, <function>)"
// with the text in the local 8-bit encoding and "(null)" for an absent file or function.
// A type outside the five known ones writes nothing. Safe on any thread.
void writeStandardErrorLine(QtMsgType type, const QMessageLogContext &context, const QString &text);
