#include "log/logshortcuts.h"

#include "log/logmessagehandler.h"
#include "log/logwindow.h"
#include "log/logwindowdialog.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>

namespace {

void addToggleShortcut(QWidget *parent, QMainWindow *mainWindow);

// The log window of a run without the log-window option is made at the first Ctrl+L: it starts
// empty, as no message handler feeds it, and building it at every start costs start-up time.
LogWindow *currentLogWindow(QMainWindow *mainWindow)
{
    if (!logWindow) {
        logWindow = new LogWindow(nullptr);
        addToggleShortcut(logWindow->logDialog(), mainWindow);
    }
    return logWindow;
}

void addToggleShortcut(QWidget *parent, QMainWindow *mainWindow)
{
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L")), parent);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(
        shortcut, &QShortcut::activated, shortcut,
        [target = QPointer<QMainWindow>(mainWindow)] {
            if (target)
                currentLogWindow(target)->toggle_visibility(target);
        },
        Qt::DirectConnection);
}

} // namespace

void addLogWindowShortcuts(QMainWindow *mainWindow)
{
    if (!mainWindow)
        return;
    addToggleShortcut(mainWindow, mainWindow);
    if (logWindow)
        addToggleShortcut(logWindow->logDialog(), mainWindow);
}
