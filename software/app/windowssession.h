#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

struct GuiSettings;
class QWidget;

// The reason Windows shows while a write holds back the end of the session: the window's own
// "writing firmware" status text (the settings' status_closingAfterWrite label) as one line of
// plain text.
QString sessionEndBlockReason(const GuiSettings &settings);

#ifdef Q_OS_WIN

class QAbstractNativeEventFilter;

// The end of the Windows session (log off, shut down), as the windows' WM_QUERYENDSESSION and
// WM_ENDSESSION messages tell it. During a write the session end is refused, with the reason
// shown by Windows, until the write has ended; the program then ends in order, after the write.
// Otherwise the session may end, and its end leads to the same orderly stop: the session end
// does not wait for it, so the runs that may be ended are ended right away (never a write).
struct SessionEndHandling
{
    QWidget *window = nullptr;         // whose handle carries the reason
    QString blockReason;               // sessionEndBlockReason
    std::function<bool()> writing;     // whether the firmware is being written now
    std::function<void()> orderlyStop; // the first termination signal's reaction
};

// Installs the handling on the application; GUI thread, once the main window exists. Returns
// the filter (owned by the application's lifetime; tests remove it themselves).
QAbstractNativeEventFilter *installSessionEndHandling(SessionEndHandling handling);

#endif
