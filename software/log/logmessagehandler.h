#pragma once

#include "log/logwindow.h"

#include <QPointer>
#include <QString>
#include <QtGlobal>

// The relay that logMessageHandler forwards to; never deleted once set. With the log-window
// option, set-up sets it before the handler is installed; without it, the first Ctrl+L makes it
// on the GUI thread (no handler forwards to it then).
extern QPointer<LogWindow> logWindow;

// The process's message handler with the log-window option: hands every message to the relay,
// or drops it when there is none. May be called on any thread, several at once.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
