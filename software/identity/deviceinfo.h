#pragma once

#include "identity/fwinfo.h"
#include "identity/otpinfo.h"

#include <QDebug>
#include <QMetaType>
#include <QString>

#include <cstdint>

struct DeviceInfo
{
    bool valid = false;
    QString FW_revision;
    OTP_Info otp;
    FW_Info fw;
    std::uint8_t device_type = 0;

    QString toString() const;
};

Q_DECLARE_METATYPE(DeviceInfo)

QDebug operator<<(QDebug debug, const DeviceInfo &info);

// The information of the carried "firmware.bin", read on the first call and cached.
FW_Info desiredFwInfo();

// Why a device is refused, for the window.
enum class RefusalReason
{
    None = 0,               // not refused
    BlankIdentity = 1,      // its OTP area was never programmed
    UnusableIdentity = 2,   // its OTP area holds no usable identity block
    UnknownProductType = 3, // its identity names a product type the catalogue does not know
    OtherProduct = 4,       // it is another product than the carried firmware's
};
RefusalReason refusalReason(const DeviceInfo &info, std::uint8_t desiredType);

// The type check of device_has_valid_type without its line on standard output, for a check that
// must not add to the lines the flow's guards print.
bool device_is_of_type(const DeviceInfo &info, std::uint8_t desiredType);

// Eligibility. A desired type that is no product of the catalogue (an unusable carried image)
// makes no device valid. The predicates that check the type print a line on standard output.
bool device_has_valid_type(const DeviceInfo &info, std::uint8_t desiredType);
bool device_has_blank_otp(const DeviceInfo &info, std::uint8_t desiredType);
bool device_has_invalid_type(const DeviceInfo &info, std::uint8_t desiredType);
bool device_has_other_revision(const DeviceInfo &info, std::uint8_t desiredType,
                               const QString &desiredRevision);
bool device_has_same_revision(const DeviceInfo &info, std::uint8_t desiredType,
                              const QString &desiredRevision);
