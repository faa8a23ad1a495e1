#pragma once

#include "dfu/dfucommand.h"
#include "dfu/dfuresult.h"
#include "dfu/toolruns.h"

#include <QDebug>
#include <QString>
#include <QStringList>

// The DFU tool as the program runs it: the command line of every kind, the folder the tool is
// started from, whether it may be started at all, the two time limits of a run, and the runs in
// progress with the switch that stops them. One per program, made at start-up; its table, folder
// and limits are set before the worker thread starts and only read afterwards.
class DfuRunner
{
public:
    // A table's programs are started from toolFolder, unless it is empty ("as the entry names
    // it").
    explicit DfuRunner(DfuCommandTable table = defaultCommandTable(),
                       const QString &toolFolder = QString());
    DfuRunner(const DfuRunner &) = delete;
    DfuRunner &operator=(const DfuRunner &) = delete;

    const DfuCommandTable &commandTable() const { return table; }
    // The entry of a kind: a kind outside the table gets the default entry ("dfu-util", no
    // arguments).
    DfuInvocation invocation(DfuCommand command) const { return table.value(command); }
    void setInvocation(DfuCommand command, const DfuInvocation &invocation);

    const QString &toolFolder() const { return folder; }
    void setToolFolder(const QString &toolFolder) { folder = toolFolder; }
    // The program a run of the command starts: its table entry, in the tool folder when that is
    // set.
    QString programPath(DfuCommand command) const;

    // False: no tool may be started (there is no work directory to start it from); every run then
    // returns dfuNotStartedExitCode at once.
    bool toolsAllowed() const { return allowed; }
    void setToolsAllowed(bool toolsAllowed) { allowed = toolsAllowed; }

    // How long a run may take before the runner logs that it is late; it then waits on, at most
    // until the run limit after the tool's start, and ends the tool there. 30 s covers every
    // regular run but a download of a large image; the limit covers a full 1 MiB download at the
    // boot loader's real speed (about 70 s) three times over. Tests shorten both.
    int lateAfterMs() const { return lateMs; }
    int runLimitMs() const { return limitMs; }
    void setTimeLimits(int lateAfterMs, int runLimitMs);
    // Reads UPGRADER_DFU_TIME_LIMITS_MS ("<late ms>,<limit ms>"), if set, into the two limits.
    // Start-up calls it once; a value that is not two positive numbers is logged and ignored.
    void readTimeLimitsFromEnvironment();

    // Runs one command of the table with the caller's arguments appended; blocks until it ends
    // or until the runner ends it. The tool runs in a process group of its own, so that a
    // terminal's Ctrl+C reaches only this program; on Windows in a job object of its own, without
    // a console.
    DfuResult run(DfuCommand command, const QStringList &extraArguments,
                  LateTool late = LateTool::WaitUpToLimit);

    // Any thread: how many tool runs are in progress now, once their tool has started.
    int runsInProgress() const { return runs.inProgress(); }
    // Any thread, also one that handles a signal: ends the process group of every tool running
    // now, except one that writes the firmware into the device. Returns how many it ended.
    int endRunningTools() { return runs.endAllButWrites(); }
    // Any thread, also one that handles a signal: from now on no tool starts (a run returns
    // dfuNotStartedExitCode at once, with a log line), and every tool running now is ended like
    // endRunningTools does. A write that had begun goes on. Returns how many runs it ended. Used
    // when the program stops its worker: nothing the worker does after that can start another
    // tool run.
    int stopRuns();
    // Lets tools start again after stopRuns (tests; the program stops tool runs only to end).
    void allowRuns() { runs.allow(); }

private:
    DfuCommandTable table;
    QString folder;
    bool allowed = true;
    int lateMs = 30000;
    int limitMs = 240000;
    // Listings run every second or so; they are announced only at a raised verbosity, which
    // nothing in the program sets.
    const int listingVerbosity = QDebug::DefaultVerbosity;
    ToolRuns runs;
};
