#pragma once

#include <QString>
#include <QStringList>

class MainWindow;
class QLabel;
class UpgradeFlow;

// A condition found at start-up that keeps the tool from doing any device work.
enum class StartupProblem
{
    None = 0,
    NoWorkDirectory = 1,  // the work directory could not be made or filled
    ToolCannotRun = 2,    // the DFU tool's self-test failed
    FirmwareUnusable = 3, // the carried firmware has no valid information or an unknown product
    ToolNotAllowed = 4,   // the temporary folder does not allow running programs (noexec)
};

// Shows the problem in the status line for the rest of the run: every later status that would
// only say "no device" shows it instead.
void showStartupProblem(MainWindow *window, StartupProblem problem);

// Shows that firmware is being written and that the tool closes when writing has finished.
void showClosingAfterWrite(MainWindow *window);

// Connects the upgrade flow's signals to what the window shows: the install button's state, the
// status line and the progress bar; and the install button's click to the flow.
void connectPresentation(UpgradeFlow *flow, MainWindow *window);

// Writes a status text into the label: the template with %1, %2, ... replaced by the values in
// one pass. Values come from the device, so in a rich-text template they are escaped, and a
// plain template is shown as plain text: no value can add markup to the window.
void showStatus(QLabel *label, const QString &templateText, const QStringList &values = {});
