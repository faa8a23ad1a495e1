#pragma once

#include "dfu/deviceproblem.h"

#include <QString>

// The problem the worker reported last, which keeps the device the tool sees from being used.
// Listings repeat every second: a problem is logged when it first shows, not each time again.
// Worker thread only.
class DeviceProblemReport
{
public:
    // Takes the problem seen now, with what explains it; true when it differs from the one
    // reported last, and then logs it.
    bool update(DeviceProblem problem, const QString &toolText);

private:
    DeviceProblem shown = DeviceProblem::None;
};
