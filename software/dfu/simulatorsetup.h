#pragma once

#include "dfu/dfucommand.h"

#include <QString>

// The folder of the simulator script: the installed data folder beside the executable's folder
// when it holds the script, else the source tree's "simulator" folder. Found once, on first use.
QString simulatorFolder();
// Where an installation keeps the simulator, relative to the executable's folder
// ("../share/velmora-upgrade/simulator"), fixed at build time.
QString installedSimulatorFolder();
// The installed folder beside the given executable folder when it holds the script; else (or for
// an empty executable folder) the source tree's folder.
QString simulatorFolderFor(const QString &executableFolder);
QString simulatorPath(const QString &fileName);
void useSimulatorFor(DfuCommand command, const QString &name, bool fastProgress);
void setupSimulator(bool fastProgress);
int setupPreparedConfig(const QString &name);
