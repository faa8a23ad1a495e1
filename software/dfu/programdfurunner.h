#pragma once

#include "dfu/dfurunner.h"

#include <atomic>

// The program's one DFU tool, registered for the two paths that must end its runs from another
// thread and cannot be handed the object: the exit at a second termination signal (a signal
// handler on Unix, a console control handler's thread on Windows) and the end of a Windows
// session. Everything else is handed the tool by the program object. Program sets it right after
// it makes the tool and clears it before the tool goes; an atomic, as those paths read it from
// another thread, and a signal handler may read nothing else.
inline std::atomic<DfuRunner *> programDfuRunner{nullptr};

// Any thread, also one that handles a signal: DfuRunner::stopRuns of the program's tool; 0 while
// none is registered.
inline int stopToolRuns()
{
    DfuRunner *tool = programDfuRunner.load();
    return tool ? tool->stopRuns() : 0;
}
