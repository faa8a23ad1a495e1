#include "log/logmessagehandler.h"

QPointer<LogWindow> logWindow;

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogWindow *const relay = logWindow.data();
    if (!relay)
        return;
    relay->outputMessage(type, context, text);
}

void flushLogBeforeExit()
{
    if (LogWindow *const relay = logWindow.data())
        relay->writePendingToStandardError();
}
