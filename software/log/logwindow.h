#pragma once

#include <mutex>
#include <vector>

#include <QObject>
#include <QString>
#include <QtGlobal>

class LogWindowDialog;
class QMainWindow;

// The invisible relay between the message handler, which runs on whichever thread logs, and the
// log dialog, which lives on the GUI thread. Owns the dialog.
class LogWindow : public QObject
{
    Q_OBJECT
public:
    explicit LogWindow(QObject *parent = nullptr);
    ~LogWindow() override;

    LogWindowDialog *logDialog() const { return dialog; }

signals:
    // Always emitted on the relay's own thread, so the dialog's sink runs inside the emit.
    void sendMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

public slots:
    // May be called on any thread. A message from another thread is queued to the relay's
    // thread together with copies of the context's texts, in the order that thread logged.
    void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    // Any thread, for a process that ends at once: writes the standard error line of every
    // message handed over but not yet delivered, which would otherwise be lost with the process.
    void writePendingToStandardError();
    // Hides the dialog, or shows it beside the main window's right edge, top-aligned.
    void toggle_visibility(QMainWindow *mainWindow);

private slots:
    // On the relay's thread: emits what other threads handed over, in their order.
    void deliverPending();

private:
    struct PendingMessage;

    LogWindowDialog *dialog = nullptr;
    std::mutex pendingLock; // a plain mutex, which ThreadSanitizer understands
    std::vector<PendingMessage> pending;
};
