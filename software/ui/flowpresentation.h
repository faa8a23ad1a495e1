#pragma once

// Wires the upgrade flow to the main window: each step of the flow sets the install button, the
// progress bar and the status line's step (whose text ui/statusline.h decides); start-up and the
// quitting code add their own layers of the status line through the two functions below.

#include "ui/startupproblem.h"

class MainWindow;
class UpgradeFlow;

// Connects the upgrade flow's signals to what the window shows: the install button's state, the
// status line and the progress bar; and the install button's click to the flow.
void connectPresentation(UpgradeFlow *flow, MainWindow *window);

// Shows the problem in the status line for the rest of the run: every later status that would
// only say "no device" shows it instead.
void showStartupProblem(MainWindow *window, StartupProblem problem);

// Shows that firmware is being written and that the tool closes when writing has finished.
void showClosingAfterWrite(MainWindow *window);
