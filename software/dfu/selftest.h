#pragma once

#include <QString>

// What dfu-util 0.9 prints for "-V".
extern const QString expectedVersionBanner;

// Runs the tool's version command, logs whether it answered as expected and returns that.
bool testDfuTool();
