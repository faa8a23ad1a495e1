#include "app/windowssession.h"

#include "dfu/programdfurunner.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <windows.h>

namespace {

class SessionEndFilter : public QAbstractNativeEventFilter
{
public:
    explicit SessionEndFilter(TerminationReaction handling)
        : handling(std::move(handling)), window(this->handling.window)
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_QUERYENDSESSION)
            return queryEnd(result);
        if (msg->message == WM_ENDSESSION && msg->wParam)
            sessionEnds();
        // Qt's own handling follows (it ends the event loop).
        return false;
    }

private:
    // Every top-level window, Qt's hidden ones too, gets the messages: each step is taken once.
    bool queryEnd(long *result)
    {
        if (!handling.writing())
            return false;
        hold();
        askForOrderlyStop();
        *result = FALSE;
        return true;
    }

    void sessionEnds()
    {
        askForOrderlyStop();
        // The session may end as soon as this message has been handled. A write goes on in its
        // own job, which outlives this process; the other runs end now.
        const int ended = stopToolRuns();
        qInfo() << "The Windows session ends:" << ended << "tool run(s) ended";
    }

    void askForOrderlyStop()
    {
        if (stopAsked)
            return;
        stopAsked = true;
        qInfo() << "The Windows session is ending: stopping";
        if (handling.orderlyStop)
            handling.orderlyStop();
    }

    // Holds the session end back, with the reason, until the write has ended.
    void hold()
    {
        if (holding || !window)
            return;
        const HWND handle = HWND(window->winId());
        if (!::ShutdownBlockReasonCreate(handle,
                                         reinterpret_cast<LPCWSTR>(handling.blockReason.utf16())))
            qWarning() << "The session end is not held back with a reason: Windows error"
                       << ::GetLastError();
        holding = true;
        qInfo() << "Firmware is being written: the Windows session end is held back";
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [this, poll, handle] {
            if (handling.writing())
                return;
            ::ShutdownBlockReasonDestroy(handle);
            holding = false;
            poll->deleteLater();
            qInfo() << "Writing has ended: the Windows session may end";
        });
        poll->start(200);
    }

    TerminationReaction handling;
    QPointer<QWidget> window;
    bool holding = false;
    bool stopAsked = false;
};

} // namespace

QAbstractNativeEventFilter *installSessionEndHandling(TerminationReaction handling)
{
    auto *filter = new SessionEndFilter(std::move(handling));
    QCoreApplication::instance()->installNativeEventFilter(filter);
    return filter;
}
