#pragma once

#include <QString>

class DfuRunner;

// What dfu-util 0.9 prints for "-V" (and the simulator with it).
extern const QString expectedVersionBanner;
// What this build's own DFU tool prints for "-V", as read when the build was made: the whole
// banner, or only its version line for a build that runs the system's tool. Empty when it could
// not be read.
extern const QString buildToolBanner;

// Whether a tool's answer to "-V" (carriage returns removed) is one that the self-test expects:
// dfu-util 0.9's banner, or this build's tool's.
bool isExpectedBanner(const QString &output);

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
DfuToolCheck checkDfuTool(DfuRunner &runner);

// Whether the tool ran and answered as expected.
bool testDfuTool(DfuRunner &runner);
