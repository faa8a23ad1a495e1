#pragma once

class QMainWindow;

// The two Ctrl+L shortcuts that show and hide the log window beside the main window: one in the
// main window and one in the log window itself, so that either window can toggle it. Without a
// process-wide logWindow, the first Ctrl+L makes it (empty) and gives it its shortcut.
void addLogWindowShortcuts(QMainWindow *mainWindow);
