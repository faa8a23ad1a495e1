#pragma once

#include "dfu/dfuresult.h"
#include "identity/deviceinfo.h"
#include "identity/fwinfo.h"

class DfuRunner;

// Reads the OTP area and the head of flash of the one connected device into info.
// exitCode 0: read (the record says what was found); otherwise the OTP upload failed and info
// is untouched. With identityArea, the OTP area's bytes as read go there too.
DfuResult readDeviceInfo(DfuRunner &runner, DeviceInfo &info, QByteArray *identityArea = nullptr);

// Uploads the whole OTP area again and gives its bytes: what tells apart two devices that
// report the same serial (some boot loaders report one fixed serial on every chip). exitCode 0:
// read; otherwise area is empty.
DfuResult readIdentityArea(DfuRunner &runner, QByteArray &area);

// Uploads the head of the device's flash and parses its firmware information block; a failed
// upload gives the default record.
FW_Info readDeviceFwInfo(DfuRunner &runner);
