/*
 * Judges a device's identity against the carried firmware and formats it for the log. The revision
 * predicates build on the type check, which prints a line; refusalReason() uses none of them and
 * so prints nothing.
 */
#include "identity/deviceinfo.h"

#include "payload/workdir.h"

#include <QDebugStateSaver>

#include <cstdio>

QString DeviceInfo::toString() const
{
    QString text = QStringLiteral("DeviceInfo:\n");
    if (!valid)
        return text + QStringLiteral("Invalid");
    // Both values go into one arg() call, so a "%1" inside the revision text would not be
    // replaced.
    return text + QStringLiteral("\tDevice type:\t%1\n\tFW_revision:\t%2\n")
                      .arg(QString::number(device_type), FW_revision);
}

QDebug operator<<(QDebug debug, const DeviceInfo &info)
{
    // Restores the caller's quoting and spacing when the function returns.
    QDebugStateSaver saver(debug);
    debug.noquote() << info.toString();
    return debug;
}

FW_Info desiredFwInfo()
{
    // Initialised once, even with several threads calling; the first result stays, even if the
    // file changes later.
    static const FW_Info cached = [] {
        const QString path = workDirFilePath(firmwareBinFileName);
        qDebug() << "Reading desired FW_Info from " << path;
        return readFwInfo(path);
    }();
    return cached;
}

bool device_is_of_type(const DeviceInfo &info, std::uint8_t desiredType)
{
    return info.valid && isCatalogueProduct(desiredType) && info.device_type == desiredType;
}

bool device_has_valid_type(const DeviceInfo &info, std::uint8_t desiredType)
{
    // Standard output on purpose: this line is not part of the log.
    std::printf("device_has_valid_type(%i): valid %i, device_type: %i\n", int(desiredType),
                int(info.valid), int(info.device_type));
    std::fflush(stdout);
    return device_is_of_type(info, desiredType);
}

bool device_has_blank_otp(const DeviceInfo &info, std::uint8_t desiredType)
{
    // Blankness does not depend on the type or on info.valid.
    Q_UNUSED(desiredType)
    return info.otp.blank;
}

bool device_has_invalid_type(const DeviceInfo &info, std::uint8_t desiredType)
{
    // Invalid information ends the test here, with no line printed: it counts as unread, not as a
    // wrong type.
    return info.valid && !device_has_valid_type(info, desiredType);
}

bool device_has_other_revision(const DeviceInfo &info, std::uint8_t desiredType,
                               const QString &desiredRevision)
{
    return device_has_valid_type(info, desiredType) && info.FW_revision != desiredRevision;
}

bool device_has_same_revision(const DeviceInfo &info, std::uint8_t desiredType,
                              const QString &desiredRevision)
{
    return device_has_valid_type(info, desiredType) && info.FW_revision == desiredRevision;
}

RefusalReason refusalReason(const DeviceInfo &info, std::uint8_t desiredType)
{
    // Tested before validity, so a blank device is named as such even when its information is
    // invalid.
    if (info.otp.blank)
        return RefusalReason::BlankIdentity;
    if (!info.valid)
        return RefusalReason::None;
    if (!info.otp.valid) {
        const int named = info.otp.product.raw;
        // A raw value of 0x00 or 0xFF gives UnusableIdentity; another value outside the catalogue
        // gives UnknownProductType.
        const bool unknown = named != 0x00 && named != 0xFF && !isCatalogueProduct(named);
        return unknown ? RefusalReason::UnknownProductType : RefusalReason::UnusableIdentity;
    }
    // Equal types are still refused when the desired type is not in the catalogue.
    if (info.device_type != desiredType || !isCatalogueProduct(desiredType))
        return RefusalReason::OtherProduct;
    return RefusalReason::None;
}
