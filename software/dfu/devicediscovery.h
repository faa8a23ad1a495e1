#pragma once

#include "dfu/devicelisting.h"

#include <QString>

class DfuRunner;

// Classifies the output of a listing: outcome, serials and a line without a serial. Logs nothing.
DeviceListing classifyDeviceList(const QString &output);
// Runs a listing through the tool and classifies it, with the problem the tool tells of.
DeviceListing listDevices(DfuRunner &runner);
