#include "log/logmessagehandler.h"

#include "log/logwindow.h"

#include <QPointer>

namespace {

// The handler's relay. A Qt message handler is a plain function, called on any thread, and so is
// the flush of an exit at once: neither can be handed an object, so the relay they share is
// found here. Set only through setLogMessageRelay.
QPointer<LogWindow> messageRelay;

} // namespace

void setLogMessageRelay(LogWindow *relay)
{
    messageRelay = relay;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogWindow *const relay = messageRelay.data();
    if (!relay)
        return;
    relay->outputMessage(type, context, text);
}

void flushLogBeforeExit()
{
    if (LogWindow *const relay = messageRelay.data())
        relay->writePendingToStandardError();
}
