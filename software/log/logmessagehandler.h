#pragma once

#include "log/logwindow.h"

#include <QPointer>
#include <QString>
#include <QtGlobal>

// The relay that logMessageHandler forwards to; set once by set-up, before the handler is
// installed, and never deleted afterwards.
extern QPointer<LogWindow> logWindow;

// The process's message handler with the log-window option: hands every message to the relay,
// or drops it when there is none. May be called on any thread, several at once.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Any thread, right before the process ends without unwinding: what the log window's relay has
// not delivered yet still reaches standard error.
void flushLogBeforeExit();
