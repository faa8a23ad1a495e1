#pragma once

#include "base/threadhandoff.h"
#include "identity/deviceinfo.h"

#include <QMetaType>
#include <QString>

// A device as the worker read it, handed to the GUI thread as the value of sig_DevConn: every
// receiver judges exactly the device that the signal announced, even when the worker has moved
// on to another one meanwhile.
struct AnnouncedDevice
{
    DeviceInfo info;
    QString serial;
    bool written = false;   // the device the firmware was last written into
    quint64 connection = 0; // the reading it came from; a request names it
    HandOffMark handOff{};  // last: its copy ends the copy of the others
};

Q_DECLARE_METATYPE(AnnouncedDevice)
