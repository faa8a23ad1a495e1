#pragma once

#include <QString>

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

// What a run does when the tool is still running after its late time.
enum class LateTool
{
    WaitUpToLimit, // wait on until the run limit, then end it
    End,           // end it right away
};
