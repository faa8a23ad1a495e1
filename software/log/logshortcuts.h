#pragma once

class LogWindow;
class QMainWindow;

// The two Ctrl+L shortcuts that show and hide the log window beside the main window: one in the
// main window and one in the log window itself, so that either window can toggle it. Does
// nothing without a log window.
void addLogWindowShortcuts(QMainWindow *mainWindow, LogWindow *logWindow);
