#pragma once

// Swaps the DFU command table for the life of one object: saves the table and the tool directory,
// starts from an empty tool directory (a program is run by the path given), and gives both back
// as they were when it ends. One at a time (the table is the process's).

#include "dfu/dfucommand.h"

#include <QMap>
#include <QString>

class DfuCommandTableSwap
{
public:
    // Only saves: the test changes the table as it needs (the simulator's set-up, for example).
    DfuCommandTableSwap() : savedTable(commandTable), savedToolDirectory(toolDirectory)
    {
        toolDirectory.clear();
    }
    // Every entry runs program, with its own fixed arguments.
    explicit DfuCommandTableSwap(const QString &program) : DfuCommandTableSwap()
    {
        for (auto it = commandTable.begin(); it != commandTable.end(); ++it)
            it->program = program;
    }
    ~DfuCommandTableSwap()
    {
        commandTable = savedTable;
        toolDirectory = savedToolDirectory;
    }
    DfuCommandTableSwap(const DfuCommandTableSwap &) = delete;
    DfuCommandTableSwap &operator=(const DfuCommandTableSwap &) = delete;

private:
    QMap<DfuCommand, DfuInvocation> savedTable;
    QString savedToolDirectory;
};
