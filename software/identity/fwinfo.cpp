#include "identity/fwinfo.h"

#include <QDebugStateSaver>
#include <QFile>

// Firmware information block, found anywhere in the first 1952 bytes of an image or of the
// uploaded head of flash; 32-bit values little-endian, n >= 0 detail pairs:
//   offset 0          size 4   begin marker 12 47 23 01 (0x01234712)
//   offset 4          size 1   product type byte
//   offset 5          size 3   three further identity bytes
//   offset 8          size 32  name (text field)
//   offset 40         size 32  revision (text field)
//   offset 72 + 64*i  size 32  key of pair i (text field)
//   offset 104 + 64*i size 32  value of pair i (text field)
//   offset 72 + 64*n  size 4   end marker 13 47 23 01 (0x01234713)
// Text field: Latin-1 characters ended by a NUL inside the 32 bytes (at most 31 characters);
// the bytes after the NUL are ignored; a field without a NUL reads as a null text.
// Both markers must start at offsets 0-1948, so that the block fits the 2048 bytes read from
// the device.

namespace {

constexpr char fwInfoBeginMarker[] = {0x12, 0x47, 0x23, 0x01};
constexpr char fwInfoEndMarker[] = {0x13, 0x47, 0x23, 0x01};
constexpr int markerSize = 4;
constexpr int lastMarkerOffset = 1948;
constexpr int productOffset = 4;
constexpr int nameOffset = 8;
constexpr int revisionOffset = 40;
constexpr int pairsOffset = 72;
constexpr int pairSize = 64;
constexpr int valueOffsetInPair = 32;
constexpr int textFieldSize = 32;
constexpr int detailFieldWidth = 31;

std::uint8_t byteAt(const QByteArray &data, int offset)
{
    return std::uint8_t(data.at(offset));
}

} // namespace

QString readFixedString(const QByteArray &data, int offset)
{
    if (offset < 0 || offset > data.size() - textFieldSize)
        return QString();
    const char *field = data.constData() + offset;
    for (int length = 0; length < textFieldSize; ++length)
        if (field[length] == '\0')
            return QString::fromLatin1(field, length);
    return QString();
}

FW_Info parseFwInfo(const QByteArray &data)
{
    FW_Info info;
    const int indexBeg = data.indexOf(QByteArray::fromRawData(fwInfoBeginMarker, markerSize));
    const int indexEnd = data.indexOf(QByteArray::fromRawData(fwInfoEndMarker, markerSize));
    if (indexBeg < 0 || indexEnd < 0) {
        qDebug() << "index_beg = " << indexBeg << "index_end = " << indexEnd;
        return info;
    }
    if (indexBeg > lastMarkerOffset || indexEnd > lastMarkerOffset)
        return info;

    const int nrOfPairBytes = indexEnd - indexBeg - pairsOffset;
    if (nrOfPairBytes < 0 || nrOfPairBytes % pairSize != 0) {
        qDebug() << "index_beg = " << indexBeg << "index_end = " << indexEnd
                 << "nr_of_pair_bytes =" << nrOfPairBytes;
        return info;
    }

    // Every field lies between the two markers, and the end marker lies inside the data.
    const int at = indexBeg + productOffset;
    info.product = ProductInfo(byteAt(data, at), byteAt(data, at + 1), byteAt(data, at + 2),
                               byteAt(data, at + 3));
    info.name = readFixedString(data, indexBeg + nameOffset);
    info.revision = readFixedString(data, indexBeg + revisionOffset);
    for (int i = 0; i < nrOfPairBytes / pairSize; ++i) {
        const int pair = indexBeg + pairsOffset + pairSize * i;
        const QString key = readFixedString(data, pair);
        const QString value = readFixedString(data, pair + valueOffsetInPair);
        if (key.isEmpty() || value.isEmpty())
            break;
        info.details.append(qMakePair(key, value));
    }
    info.valid = true;
    return info;
}

FW_Info readFwInfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FW_Info();
    return parseFwInfo(file.readAll());
}

QString FW_Info::toString() const
{
    QString text = QStringLiteral("FW info:\n");
    if (!valid)
        return text + QStringLiteral("\tInvalid");
    text += QStringLiteral("  Type: %1\n").arg(product.toString());
    text += QStringLiteral("  Name: ") + name + QLatin1Char('\n');
    text += QStringLiteral("  Rev.: ") + revision + QLatin1Char('\n');
    text += QStringLiteral("  Details:");
    for (const auto &detail : details)
        text += QStringLiteral("\n    ") + detail.first.leftJustified(detailFieldWidth) +
                QStringLiteral(": ") + detail.second.leftJustified(detailFieldWidth);
    return text;
}

QDebug operator<<(QDebug debug, const FW_Info &info)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << info.toString();
    return debug;
}
