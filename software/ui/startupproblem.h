#pragma once

// A condition found at start-up that keeps the tool from doing any device work.
enum class StartupProblem
{
    None = 0,
    NoWorkDirectory = 1,    // the work directory could not be made or filled
    ToolCannotRun = 2,      // the DFU tool's self-test failed
    FirmwareUnusable = 3,   // the carried firmware has no valid information or an unknown product
    ToolNotAllowed = 4,     // the temporary folder does not allow running programs (noexec)
    SimulatorNeedsBash = 5, // Windows, simulator mode: no bash on PATH to run the script
};
