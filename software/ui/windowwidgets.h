#pragma once

// The widgets of the window that its settings describe: the labels, the status line among them,
// and the circle markers, placed for the window's scale.

#include <QVector>

class InstallButton;
class QLabel;
class QWidget;
struct CircleSettings;
struct GuiContext;

// Creates the labels in file order as children of the window; the entry "8b2" gives the install
// button its text. Returns the status line, or nullptr when the settings create none.
QLabel *createLabels(const GuiContext &context, QWidget *window, double scale, bool simulatorMode,
                     InstallButton *installButton);
void createCircles(const QVector<CircleSettings> &circles, QWidget *window, double scale);
