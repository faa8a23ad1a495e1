// The exit that a second termination signal takes, the same on every system (declared in
// terminationsignals.h): the signals differ, the way out does not.
#include "app/terminationsignals.h"

#include "dfu/programdfurunner.h"
#include "log/logmessagehandler.h"
#include "payload/workdir.h"

#include <QDebug>

#include <cstdlib>

int endForSignal(int signal, bool exit)
{
    // A tool that writes the firmware is left to finish: in its own process group on Linux, in
    // its own job object on Windows, neither of which this ends. dfu-util reads the whole image
    // into memory before it starts writing, so removing the work directory under it is safe (on
    // Windows the files it still holds stay, and the next start removes them); a write cut
    // half-way would leave the device without firmware.
    const int ended = stopToolRuns();
    const bool removed = removeWorkDirAtOnce();
    const int code = 128 + signal;
    qWarning().nospace() << "Signal " << signal << " again: ending at once (" << ended
                         << " tool run(s) ended, work directory "
                         << (removed ? "removed" : "NOT removed") << ")";
    // With the log window, a line logged on this thread waits for the GUI thread, which the
    // exit below does not wait for.
    flushLogBeforeExit();
    if (exit)
        std::_Exit(code);
    return code;
}
