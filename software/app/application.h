#pragma once

class QApplication;

// The application's name for the desktop (its desktop entry, com.velmora.FirmwareUpgrade) and
// its window icon: the icon theme's icon of that name, else the built-in one. Right after the
// application object is made.
void setApplicationIdentity();

// Creates and wires every long-lived object in order; runs before the event loop.
void setupApplication();
// The application-level connections.
void connectApplication(QApplication &application);
// Stops the flow and the worker after the event loop; returns its value unchanged.
int shutdownApplication(int eventLoopResult);

void startWorker();
void stopWorker();
void resetMessageHandler();

// Whether the firmware is being written now.
bool firmwareBeingWritten();
