/*
 * Binds Ctrl+L in two separate top-level windows to one toggle, since a window-context shortcut
 * fires only while its own window is active.
 */
#include "log/logshortcuts.h"

#include "log/logwindow.h"
#include "log/logwindowdialog.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>

namespace {

void addToggleShortcut(QWidget *parent, QMainWindow *mainWindow, LogWindow *logWindow)
{
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L")), parent);
    shortcut->setContext(Qt::WindowShortcut);
    // Guarded pointers, because either object may be gone when the key is pressed; with a null
    // target the dialog is still shown, just not repositioned.
    QObject::connect(
        shortcut, &QShortcut::activated, shortcut,
        [target = QPointer<QMainWindow>(mainWindow), relay = QPointer<LogWindow>(logWindow)] {
            if (relay)
                relay->toggle_visibility(target);
        },
        Qt::DirectConnection);
}

} // namespace

void addLogWindowShortcuts(QMainWindow *mainWindow, LogWindow *logWindow)
{
    if (!logWindow || !mainWindow)
        return;
    addToggleShortcut(mainWindow, mainWindow, logWindow);
    addToggleShortcut(logWindow->logDialog(), mainWindow, logWindow);
}
