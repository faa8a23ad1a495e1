#pragma once

#include "dfu/dfucommand.h"

#include <QString>
#include <QStringList>

struct DfuResult
{
    // 0 success; the tool's own code otherwise; -1 after a crash; -2 when it could not be started.
    int exitCode = 0;
    QString output;      // standard output, up to its first NUL byte
    QString errorOutput; // standard error, kept apart, up to its first NUL byte
};

constexpr int dfuCrashedExitCode = -1;
constexpr int dfuNotStartedExitCode = -2;

// How long a run may take before the runner logs that it is late and waits on without limit.
// 30 s covers the longest regular run, a full download; tests shorten it.
extern int dfuToolTimeLimitMs;

// Runs one command of the table with the caller's arguments appended; blocks until it ends.
DfuResult runDfuTool(DfuCommand command, const QStringList &extraArguments);
