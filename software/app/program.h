#pragma once

#include "app/options.h"
#include "app/startupchecks.h"
#include "dfu/dfurunner.h"
#include "ui/guisettings.h"
#include "ui/mainwindow.h"

#include <QPointer>

class DeviceWorker;
class LogWindow;
class QApplication;
class Quitting;
class UpgradeFlow;

// The program's long-lived objects and their order: set-up creates and wires the worker, the flow
// and the windows; the shutdown after the event loop ends them. One per process, on the GUI
// thread; the windows live until the process ends.
class Program
{
public:
    explicit Program(QApplication &application);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Creates and wires every long-lived object in order; runs before the event loop. Raises the
    // settings reader's error text when the carried settings cannot be read.
    void setUp();
    // Stops the flow and the worker after the event loop; returns its value unchanged.
    int shutDown(int eventLoopResult);

    // Starts the worker thread, unless the start-up checks forbid device work.
    void startWorker();

    DeviceWorker *worker() const { return deviceWorker; }
    UpgradeFlow *flow() const { return upgradeFlow; }
    MainWindow *window() const { return mainWindow.data(); }
    LogWindow *logWindow() const { return logRelay; }
    const StartupReport &startupReport() const { return report; }

private:
    void connectApplication();
    void connectTermination(Quitting *quitting);

    QApplication &application;
    // Every run of the DFU tool goes through it; registered for the signal exit
    // (programDfuRunner) while the program object lives.
    DfuRunner runner;
    Options options;
    StartupReport report;
    // The window's settings and the carried firmware it shows; filled before the window exists.
    GuiContext guiContext;
    QPointer<MainWindow> mainWindow;
    LogWindow *logRelay = nullptr; // the log window's relay: made by set-up, never deleted
    DeviceWorker *deviceWorker = nullptr;
    UpgradeFlow *upgradeFlow = nullptr;
};

// The application's name for the desktop (its desktop entry, com.velmora.FirmwareUpgrade) and
// its window icon: the icon theme's icon of that name, else the built-in one. Right after the
// application object is made.
void setApplicationIdentity();
