#pragma once

#include <QString>
#include <QtGlobal>

class LogWindow;

// Registers the relay that logMessageHandler forwards to and flushLogBeforeExit flushes; set-up
// registers it once, before the handler is installed, and never deletes it afterwards (tests
// register their own and clear it with nullptr).
void setLogMessageRelay(LogWindow *relay);

// The process's message handler with the log-window option: hands every message to the relay,
// or drops it when there is none. May be called on any thread, several at once.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Any thread, right before the process ends without unwinding: what the log window's relay has
// not delivered yet still reaches standard error.
void flushLogBeforeExit();
