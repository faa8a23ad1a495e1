#pragma once

#include "dfu/dfucommand.h"

#include <QString>
#include <QStringList>

struct DfuResult
{
    // 0 success; the tool's own code otherwise; -1 after a crash; -2 when it could not be started;
    // -3 when it was still running at its limit and the runner ended it.
    int exitCode = 0;
    QString output;      // standard output, up to its first NUL byte
    QString errorOutput; // standard error, kept apart, up to its first NUL byte
};

constexpr int dfuCrashedExitCode = -1;
constexpr int dfuNotStartedExitCode = -2;
constexpr int dfuEndedAtLimitExitCode = -3;

// How long a run may take before the runner logs that it is late; it then waits on, at most until
// dfuToolRunLimitMs after the tool's start, and ends the tool there. 30 s covers every regular
// run but a download of a large image; the limit covers a full 1 MiB download at the boot
// loader's real speed (about 70 s) three times over. Tests shorten both.
extern int dfuToolTimeLimitMs;
extern int dfuToolRunLimitMs;

// Reads UPGRADER_DFU_TIME_LIMITS_MS ("<late ms>,<limit ms>"), if set, into the two limits above.
// Start-up calls it once; a value that is not two positive numbers is logged and ignored.
void readDfuTimeLimitsFromEnvironment();

// False: no tool may be started (there is no work directory to start it from); every run then
// returns dfuNotStartedExitCode at once. Written only before the worker thread starts.
extern bool dfuToolsAllowed;

// The program a run of the command starts: its table entry, in toolDirectory when that is set.
QString dfuProgramPath(DfuCommand command);

// What a run does when the tool is still running after dfuToolTimeLimitMs.
enum class LateTool
{
    WaitUpToLimit, // wait on until dfuToolRunLimitMs, then end it
    End,           // end it right away
};

// Runs one command of the table with the caller's arguments appended; blocks until it ends or
// until the runner ends it. The tool runs in a process group of its own, so that a terminal's
// Ctrl+C reaches only this program; on Windows in a job object of its own, without a console.
DfuResult runDfuTool(DfuCommand command, const QStringList &extraArguments,
                     LateTool late = LateTool::WaitUpToLimit);

// Any thread: whether a download_FW run is in progress now.
bool dfuDownloadRunning();
// Any thread: how many tool runs are in progress now, once their tool has started.
int dfuToolRunsInProgress();

// Any thread, also one that handles a signal: ends the process group of every tool running now,
// except one that writes the firmware into the device. Returns how many it ended.
int endRunningTools();

// Any thread, also one that handles a signal: from now on no tool starts (a run returns
// dfuNotStartedExitCode at once, with a log line), and every tool running now is ended like
// endRunningTools does. A write that had begun goes on. Returns how many runs it ended. Used when
// the program stops its worker: nothing the worker does after that can start another tool run.
int stopToolRuns();
// Lets tools start again after stopToolRuns (tests; the program stops tool runs only to end).
void allowToolRuns();
