#pragma once

class QMainWindow;

// The two Ctrl+L shortcuts that show and hide the log window beside the main window: one in the
// main window and one in the log window itself, so that either window can toggle it. Needs the
// process-wide logWindow; does nothing without it.
void addLogWindowShortcuts(QMainWindow *mainWindow);
