// Fuzzes the firmware information parser with the bytes of an image or of an uploaded flash head.

#include "fuzzcheck.h"

#include "identity/fwinfo.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::uint8_t beginMarker[] = {0x12, 0x47, 0x23, 0x01};
constexpr std::uint8_t endMarker[] = {0x13, 0x47, 0x23, 0x01};
constexpr long lastMarkerOffset = 1948;

// Where the first marker starts, found the plain way; -1 without one.
long firstMarker(const std::uint8_t *data, std::size_t size, const std::uint8_t (&marker)[4])
{
    for (std::size_t at = 0; at + 4 <= size; ++at)
        if (std::equal(marker, marker + 4, data + at))
            return long(at);
    return -1;
}

// The text field at offset as the layout defines it: Latin-1 up to a NUL within 32 bytes.
QString field(const std::uint8_t *data, long offset)
{
    for (long length = 0; length < 32; ++length)
        if (data[offset + length] == 0)
            return QString::fromLatin1(reinterpret_cast<const char *>(data + offset), int(length));
    return QString();
}

bool isDefaultProduct(const ProductInfo &product)
{
    return product.type == 0 && product.raw == 0 && product.extra[0] == 0xFF &&
           product.extra[1] == 0xFF && product.extra[2] == 0xFF;
}

bool isFieldText(const QString &text)
{
    return text.size() <= 31 && !text.contains(QChar(0));
}

void check(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const FW_Info info = parseFwInfo(bytes);

    const long begin = firstMarker(data, size, beginMarker);
    const long end = firstMarker(data, size, endMarker);
    const long pairBytes = end - begin - 72;
    const bool found = begin >= 0 && end >= 0 && begin <= lastMarkerOffset &&
                       end <= lastMarkerOffset && pairBytes >= 0 && pairBytes % 64 == 0;
    FUZZ_CHECK(info.valid == found);

    if (!info.valid) {
        FUZZ_CHECK(isDefaultProduct(info.product));
        FUZZ_CHECK(info.name.isEmpty() && info.revision.isEmpty() && info.details.isEmpty());
        FUZZ_CHECK(info.toString() == QStringLiteral("FW info:\n\tInvalid"));
        return;
    }

    // The whole block lies between the markers, inside the data.
    FUZZ_CHECK(end + 4 <= long(size));
    FUZZ_CHECK(info.product.raw == data[begin + 4]);
    FUZZ_CHECK(info.product.type == validProductType(data[begin + 4]));
    FUZZ_CHECK(
        std::equal(info.product.extra.cbegin(), info.product.extra.cend(), data + begin + 5));
    FUZZ_CHECK(info.name == field(data, begin + 8));
    FUZZ_CHECK(info.revision == field(data, begin + 40));
    FUZZ_CHECK(isFieldText(info.name) && isFieldText(info.revision));

    // The pairs in block order, up to the first with an empty key or value.
    const long pairs = pairBytes / 64;
    FUZZ_CHECK(info.details.size() <= pairs);
    for (long i = 0; i < pairs; ++i) {
        const QString key = field(data, begin + 72 + 64 * i);
        const QString value = field(data, begin + 104 + 64 * i);
        if (key.isEmpty() || value.isEmpty()) {
            FUZZ_CHECK(info.details.size() == i);
            break;
        }
        FUZZ_CHECK(i < info.details.size());
        FUZZ_CHECK(info.details.at(int(i)).first == key);
        FUZZ_CHECK(info.details.at(int(i)).second == value);
    }

    const QString text = info.toString();
    FUZZ_CHECK(text.startsWith(QStringLiteral("FW info:\n  Type: ")));
    FUZZ_CHECK(text.contains(QStringLiteral("\n  Details:")));

    // The field reader itself, at offsets around and past the data's end.
    FUZZ_CHECK(readFixedString(bytes, int(size) - 31).isNull());
    FUZZ_CHECK(readFixedString(bytes, -1).isNull());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return runChecked([&] { check(data, size); });
}
