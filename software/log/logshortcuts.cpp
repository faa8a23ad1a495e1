#include "log/logshortcuts.h"

#include "log/logmessagehandler.h"
#include "log/logwindow.h"
#include "log/logwindowdialog.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>

namespace {

void addToggleShortcut(QWidget *parent, QMainWindow *mainWindow)
{
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L")), parent);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(
        shortcut, &QShortcut::activated, shortcut,
        [target = QPointer<QMainWindow>(mainWindow)] {
            if (logWindow)
                logWindow->toggle_visibility(target);
        },
        Qt::DirectConnection);
}

} // namespace

void addLogWindowShortcuts(QMainWindow *mainWindow)
{
    if (!logWindow || !mainWindow)
        return;
    addToggleShortcut(mainWindow, mainWindow);
    addToggleShortcut(logWindow->logDialog(), mainWindow);
}
