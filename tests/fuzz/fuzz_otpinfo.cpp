// Fuzzes the OTP area parser with the bytes a device upload could hold.

#include "fuzzcheck.h"

#include "identity/otpinfo.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::uint8_t marker[] = {0x11, 0x47, 0x23, 0x01};

// Where the last marker starts, found the plain way; -1 without one.
long lastMarker(const std::uint8_t *data, std::size_t size)
{
    // Starts one past the last possible position, because at-- lowers the index before the body
    // uses it. With 20 bytes at begins at 17 and the first comparison is at 16; with fewer than 4
    // bytes it begins at 0 and the body never runs.
    for (std::size_t at = size >= 4 ? size - 4 + 1 : 0; at-- > 0;)
        if (std::equal(marker, marker + 4, data + at))
            return long(at);
    return -1;
}

bool isDefaultProduct(const ProductInfo &product)
{
    return product.type == 0 && product.raw == 0 && product.extra[0] == 0xFF &&
           product.extra[1] == 0xFF && product.extra[2] == 0xFF;
}

bool isRestZero(const OTP_Info &info)
{
    return std::all_of(info.rest.cbegin(), info.rest.cend(),
                       [](std::uint8_t byte) { return byte == 0; });
}

void check(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const OTP_Info info = parseOtpInfo(bytes);

    FUZZ_CHECK(!(info.valid && info.blank));
    // all_of is true for an empty range, so an input of no bytes has to be reported as blank.
    const bool erased = std::all_of(data, data + size, [](std::uint8_t b) { return b == 0xFF; });
    FUZZ_CHECK(info.blank == erased);

    const long at = lastMarker(data, size);
    // Only the last marker counts. With markers at 32 and 50 the result is unusable, as 50 is not
    // a multiple of 16, even though the block at 32 is aligned. The highest offset, 496, leaves
    // room for one 16-byte block in 512 bytes.
    const bool usable = !erased && at >= 0 && at % 16 == 0 && at <= 496 && at + 16 <= long(size);
    if (!usable) {
        // Blank or no block: the documented default, apart from the blank flag.
        FUZZ_CHECK(!info.valid);
        FUZZ_CHECK(isDefaultProduct(info.product));
        FUZZ_CHECK(isRestZero(info));
    } else {
        const std::uint8_t *block = data + at;
        FUZZ_CHECK(info.product.raw == block[4]);
        FUZZ_CHECK(std::equal(info.product.extra.cbegin(), info.product.extra.cend(), block + 5));
        FUZZ_CHECK(std::equal(info.rest.cbegin(), info.rest.cend(), block + 8));
        // An unknown product byte makes the record invalid, yet raw, extra and rest must still
        // carry the block's bytes, as checked above.
        const bool known = isCatalogueProduct(block[4]);
        FUZZ_CHECK(info.valid == known);
        if (known)
            FUZZ_CHECK(info.product.type == block[4]);
        else if (block[4] == 0 || block[4] == 0xFF)
            FUZZ_CHECK(info.product.type == block[4]);
        else // any other byte: recognised as unknown, then marked invalid
            FUZZ_CHECK(info.product.type == 0);
    }
    if (info.valid)
        FUZZ_CHECK(isCatalogueProduct(info.product.type));

    const QString text = info.toString();
    // A blank area is never valid, so it shares the invalid heading.
    FUZZ_CHECK(text.startsWith(info.valid ? QStringLiteral("OTP info:\nMarker valid\n")
                                          : QStringLiteral("OTP info:\nMarker invalid\n")));
    FUZZ_CHECK(text.endsWith(QLatin1Char('\n')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return runChecked([&] { check(data, size); });
}
