#pragma once

#include "identity/fwinfo.h"
#include "ui/startupproblem.h"

#include <QString>

// What the start-up checks found: whether device work can be done at this start, and if not,
// why, for the status line. Each problem is logged where it is found.
struct StartupReport
{
    StartupProblem problem = StartupProblem::None; // the first one found
    bool workerAllowed = true; // no device work without a work directory, a tool that starts
                               // and a usable carried firmware
    FW_Info desired;           // the carried firmware's information
};

class DfuRunner;

// Extracts the payload into the work directory (its path; empty when it could not be made, which
// is logged here), checks the DFU tool (the self-test) and the carried firmware, and logs the
// carried firmware's information. Without a work directory no tool may start, but the
// simulator's. useSimulator: the simulator script stands in for the DFU tool
// (Options::useSimulator).
StartupReport checkStartup(DfuRunner &runner, const QString &workDirectory, bool useSimulator);
