#pragma once

#include "dfu/devicelisting.h"

class DeviceSession;
class DfuRunner;

// The checks made right before the tool acts on the device a request was made for: the listing
// must show exactly that device, and its identity area must read as when it was judged (some
// boot loaders report the same serial on every chip). Each check that fails logs that the
// request named was dropped, and why. Worker thread only.
class DeviceRecheck
{
public:
    // Both must outlive the check.
    DeviceRecheck(DfuRunner &runner, const DeviceSession &session)
        : runner(runner), session(session)
    {
    }

    // Whether the listing shows exactly the session's device.
    bool isListed(const char *requestName, const DeviceListing &listing) const;
    // Whether the device's identity area reads again as the one that was judged.
    bool hasSameIdentity(const char *requestName);

private:
    DfuRunner &runner;
    const DeviceSession &session;
};
