#pragma once

#include "identity/productinfo.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

struct OTP_Info
{
    ProductInfo product;
    std::array<std::uint8_t, 8> rest = {};
    bool valid = false;
    bool blank = false;

    QString toString() const;
};

// Parses the OTP area (512 bytes from the device; any length is handled safely).
OTP_Info parseOtpInfo(const QByteArray &data);
// Reads and parses a file; an unreadable file gives the default record.
OTP_Info readOtpInfo(const QString &path);
