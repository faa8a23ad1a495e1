#pragma once

#include "dfu/dfurunner.h"
#include "identity/deviceinfo.h"
#include "identity/fwinfo.h"

// Reads the OTP area and the head of flash of the one connected device into info.
// exitCode 0: read (the record says what was found); otherwise the OTP upload failed and info
// is untouched.
DfuResult readDeviceInfo(DeviceInfo &info);

// Uploads the head of the device's flash and parses its firmware information block; a failed
// upload gives the default record.
FW_Info readDeviceFwInfo();
