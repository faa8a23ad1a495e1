#pragma once

// The DFU command table with a test's program in place of dfu-util: every kind runs it by the
// path given, with the kind's own fixed arguments.

#include "dfu/dfucommand.h"

#include <QString>

inline DfuCommandTable tableRunning(const QString &program)
{
    DfuCommandTable table = defaultCommandTable();
    for (auto it = table.begin(); it != table.end(); ++it)
        it->program = program;
    return table;
}
