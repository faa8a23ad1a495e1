#pragma once

#include "dfu/dfucommand.h"

#include <QString>

// The source tree's "simulator" folder, fixed at build time.
QString simulatorFolder();
QString simulatorPath(const QString &fileName);
void useSimulatorFor(DfuCommand command, const QString &name, bool fastProgress);
void setupSimulator(bool fastProgress);
int setupPreparedConfig(const QString &name);
