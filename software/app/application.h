#pragma once

class QApplication;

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
