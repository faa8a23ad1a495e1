#include "identity/otpinfo.h"

#include <QDebug>
#include <QFile>

#include <algorithm>

// OTP identity block, 16 bytes, little-endian, starting at a multiple of 16 in the OTP area
// (512 bytes as uploaded from the device):
//   offset 0  size 4  marker 11 47 23 01 (0x01234711)
//   offset 4  size 1  product type byte
//   offset 5  size 3  three further identity bytes
//   offset 8  size 8  rest, kept verbatim
// The area may hold several blocks; the last occurrence of the marker counts (OTP bytes cannot
// be erased, so a newer block follows the one it replaces). An area of 0xFF bytes was never
// programmed.

namespace {

constexpr char otpMarker[] = {0x11, 0x47, 0x23, 0x01};
constexpr int otpMarkerSize = 4;
constexpr std::uint32_t otpMarkerValue = 0x01234711;
constexpr int otpBlockSize = 16;
constexpr int otpBlockAlignment = 16;
constexpr int otpLastBlockOffset = 496;
constexpr int productOffset = 4;
constexpr int restOffset = 8;
constexpr int restSize = 8;
constexpr std::uint8_t erasedByte = 0xFF;
constexpr std::uint8_t invalidType = 0;
constexpr std::uint8_t undefinedType = 255;
constexpr std::uint8_t unknownType = 254;

std::uint8_t byteAt(const QByteArray &data, int offset)
{
    return std::uint8_t(data.at(offset));
}

std::uint32_t le32At(const QByteArray &data, int offset)
{
    return std::uint32_t(byteAt(data, offset)) | std::uint32_t(byteAt(data, offset + 1)) << 8 |
           std::uint32_t(byteAt(data, offset + 2)) << 16 |
           std::uint32_t(byteAt(data, offset + 3)) << 24;
}

bool isErased(const QByteArray &data)
{
    return std::all_of(data.cbegin(), data.cend(),
                       [](char byte) { return std::uint8_t(byte) == erasedByte; });
}

} // namespace

OTP_Info parseOtpInfo(const QByteArray &data)
{
    OTP_Info info;
    if (isErased(data)) {
        info.blank = true;
        return info;
    }

    const int offset = data.lastIndexOf(QByteArray::fromRawData(otpMarker, otpMarkerSize));
    // Shorter data may end inside the chosen block: such a block is not used either.
    if (offset < 0 || offset % otpBlockAlignment != 0 || offset > otpLastBlockOffset ||
        offset + otpBlockSize > data.size())
        return info;

    const int at = offset + productOffset;
    info.product = ProductInfo(byteAt(data, at), byteAt(data, at + 1), byteAt(data, at + 2),
                               byteAt(data, at + 3));
    for (int i = 0; i < restSize; ++i)
        info.rest[std::size_t(i)] = byteAt(data, offset + restOffset + i);

    if (le32At(data, offset) == otpMarkerValue && info.product.type != invalidType &&
        info.product.type != undefinedType) {
        info.valid = true;
        if (info.product.type == unknownType) {
            qInfo() << "Unknown device type according to OTP info, " << info.product.toString();
            info.product.type = invalidType;
            info.valid = false;
        }
    } else {
        qInfo() << "Device not used, has invalid info in its OTP info.";
    }
    return info;
}

OTP_Info readOtpInfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return OTP_Info();
    return parseOtpInfo(file.readAll());
}

QString OTP_Info::toString() const
{
    return QStringLiteral("OTP info:\nMarker %1\nProduct: %2\n")
        .arg(valid ? QStringLiteral("valid") : QStringLiteral("invalid"), product.toString());
}
