#pragma once

#include <QString>

// What dfu-util 0.9 prints for "-V".
extern const QString expectedVersionBanner;

struct DfuToolCheck
{
    bool ran = false;     // the tool ran and exited with code 0 (the log's status "ok")
    bool matches = false; // it printed exactly the expected banner
    bool started = false; // the system started it at all
    // Not started because the file system that holds it does not allow running programs
    // (mounted noexec, as a temporary folder often is).
    bool folderForbidsPrograms = false;
};

// Runs the tool's version command and logs how it answered. A tool still running when the
// runner reports it late is ended and counts as not run, so start-up never waits longer.
DfuToolCheck checkDfuTool();

// Whether the tool ran and answered as expected.
bool testDfuTool();
