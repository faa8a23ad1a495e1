#pragma once

#include <QString>
#include <QStringList>

class MainWindow;
class QLabel;
class SM_B;

// Connects the upgrade flow's signals to what the window shows: the install button's state, the
// status line and the progress bar; and the install button's click to the flow.
void connectPresentation(SM_B *flow, MainWindow *window);

// Writes a status text into the label: the template with %1, %2, ... replaced by the values in
// one pass. Values come from the device, so in a rich-text template they are escaped, and a
// plain template is shown as plain text: no value can add markup to the window.
void showStatus(QLabel *label, const QString &templateText, const QStringList &values = {});
