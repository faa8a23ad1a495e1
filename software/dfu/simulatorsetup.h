#pragma once

#include "dfu/dfucommand.h"

#include <QString>

class DfuRunner;

// The folder of the simulator script for the running program (simulatorFolderFor its folder).
// Found once, on first use.
QString simulatorFolder();
// Where an installation keeps the simulator, relative to the executable's folder
// ("../share/velmora-upgrade/simulator"), fixed at build time.
QString installedSimulatorFolder();
// The installed folder beside the given executable folder when it holds the script; else, for a
// program in a build tree of this project, the "simulator" folder of the source tree that the
// build tree's CMakeCache.txt names, when it holds the script; else the installed folder.
QString simulatorFolderFor(const QString &executableFolder);
// The source tree of the build tree that holds the executable folder (the folder or its parent
// has this project's CMakeCache.txt); empty outside a build tree.
QString sourceTreeOfBuild(const QString &executableFolder);
QString simulatorPath(const QString &fileName);
// What runs the script: on Windows, which runs no shell script by itself, the first "bash" on
// PATH (Git for Windows, MSYS2, Cygwin), or empty when there is none; elsewhere empty, as the
// script runs by itself.
QString simulatorShell();
// Whether the simulator script can be run here: not on Windows without a bash on PATH.
bool simulatorCanRun();
// Makes a kind of the tool's table run the simulator script under the name given, ahead of the
// kind's own fixed arguments.
void useSimulatorFor(DfuRunner &runner, DfuCommand command, const QString &name, bool fastProgress);
// Makes every kind of the tool's table run the simulator script.
void setupSimulator(DfuRunner &runner, bool fastProgress);
// Has the simulator take the prepared configuration of that name.
int setupPreparedConfig(DfuRunner &runner, const QString &name);
