#include "log/logwindow.h"

#include "log/logwindowdialog.h"
#include "log/standarderrorline.h"

#include <QByteArray>
#include <QMainWindow>
#include <QThread>

namespace {

// A message context that owns its texts. The framework's context only points at texts of the
// logging call, which may be gone by the time a queued hand-over reaches the GUI thread.
struct OwnedLogContext
{
    explicit OwnedLogContext(const QMessageLogContext &context)
        : version(context.version), line(context.line), file(context.file),
          function(context.function), category(context.category)
    {
    }

    // An absent text stays absent (null), as the sink writes it as "(null)".
    static const char *text(const QByteArray &bytes)
    {
        return bytes.isNull() ? nullptr : bytes.constData();
    }

    int version;
    int line;
    QByteArray file;
    QByteArray function;
    QByteArray category;
};

} // namespace

struct LogWindow::PendingMessage
{
    QtMsgType type;
    OwnedLogContext context;
    QString text;
};

LogWindow::LogWindow(QObject *parent) : QObject(parent), dialog(new LogWindowDialog(nullptr))
{
    connect(this, &LogWindow::sendMessage, dialog, &LogWindowDialog::outputMessage);
}

LogWindow::~LogWindow()
{
    delete dialog;
}

void LogWindow::outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (QThread::currentThread() == thread()) {
        emit sendMessage(type, context, msg);
        return;
    }
    if (type == QtFatalMsg) {
        // The framework aborts the process as soon as the handler returns, long before a queued
        // hand-over could reach the dialog: write the standard error line here, or it is lost.
        writeStandardErrorLine(type, context, msg);
        return;
    }
    {
        // Handed over under a plain mutex that ThreadSanitizer sees; the queued call itself
        // carries no data.
        const std::lock_guard<std::mutex> locker(pendingLock);
        pending.push_back(PendingMessage{type, OwnedLogContext(context), msg});
    }
    QMetaObject::invokeMethod(this, "deliverPending", Qt::QueuedConnection);
}

void LogWindow::deliverPending()
{
    std::vector<PendingMessage> messages;
    {
        const std::lock_guard<std::mutex> locker(pendingLock);
        messages.swap(pending);
    }
    for (const PendingMessage &message : messages) {
        const OwnedLogContext &copy = message.context;
        QMessageLogContext rebuilt(OwnedLogContext::text(copy.file), copy.line,
                                   OwnedLogContext::text(copy.function),
                                   OwnedLogContext::text(copy.category));
        rebuilt.version = copy.version;
        emit sendMessage(message.type, rebuilt, message.text);
    }
}

void LogWindow::writePendingToStandardError()
{
    std::vector<PendingMessage> messages;
    {
        const std::lock_guard<std::mutex> locker(pendingLock);
        messages.swap(pending);
    }
    for (const PendingMessage &message : messages) {
        const OwnedLogContext &copy = message.context;
        const QMessageLogContext rebuilt(OwnedLogContext::text(copy.file), copy.line,
                                         OwnedLogContext::text(copy.function),
                                         OwnedLogContext::text(copy.category));
        writeStandardErrorLine(message.type, rebuilt, message.text);
    }
}

void LogWindow::toggle_visibility(QMainWindow *mainWindow)
{
    if (dialog->isVisible()) {
        dialog->hide();
        return;
    }
    dialog->show();
    if (!mainWindow)
        return;
    const QRect beside = mainWindow->geometry();
    dialog->setGeometry(beside.right(), beside.top(), dialog->width(), dialog->height());
}
