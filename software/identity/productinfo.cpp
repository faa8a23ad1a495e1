/*
 * Looks up product ids in a fixed table and turns the four identity bytes of a block into a
 * comparable, printable record. The lookups all go through one linear search, and each caller
 * chooses its own answer for a missing row. Construction maps a type byte without a row to 254 but
 * keeps the original byte, which the text form prints in that case.
 */
#include "identity/productinfo.h"

namespace {

constexpr std::uint8_t unknownProductType = 254;

// Takes an int so that an id above 255 misses instead of wrapping: 259 finds no row, whereas cut
// to a byte it would match 0x03. The result points into productTable and is null without a row.
const ProductEntry *findProduct(int id)
{
    for (const ProductEntry &entry : productTable)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

QString hexByte(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

// Rows 0, 255 and 254 are markers, not products: no identity, an erased byte, and any type byte
// the catalogue does not know.
const QVector<ProductEntry> productTable = {
    {0x00, QStringLiteral("invalid"), QStringLiteral("Invalid"), QStringLiteral("N/A"),
     QStringLiteral("N/A")},
    {0xFF, QStringLiteral("undefined"), QStringLiteral("Undefined"), QStringLiteral("?"),
     QStringLiteral("?")},
    {0x03, QStringLiteral("VRDA"), QStringLiteral("Varduna"), QStringLiteral("Kest-10"),
     QStringLiteral("Kest-10 Linkra")},
    {0x2B, QStringLiteral("OKMA"), QStringLiteral("Okmar"), QStringLiteral("Q7"),
     QStringLiteral("Q7 Linkra")},
    {0x0B, QStringLiteral("Q7I"), QStringLiteral("Q7i"), QStringLiteral("Q7 Industrial"),
     QStringLiteral("Q7 Industrial")},
    {0x84, QStringLiteral("SULE"), QStringLiteral("Sulen"), QStringLiteral("M3X"),
     QStringLiteral("Velmora M3X")},
    {0x1E, QStringLiteral("DOVI"), QStringLiteral("Dovik"), QStringLiteral("DOVI"),
     QStringLiteral("Velmora DOVI")},
    {0x8C, QStringLiteral("ZAPH"), QStringLiteral("Zaphel"), QStringLiteral("K20"),
     QStringLiteral("Velmora K20 Plus<br>Velmora K20")},
    {unknownProductType, QStringLiteral("unknown"), QStringLiteral("Unknown"),
     QStringLiteral("unknown"), QStringLiteral("unknown")},
};

bool isCatalogueProduct(int id)
{
    return findProduct(id) && id != 0x00 && id != 0xFF && id != unknownProductType;
}

std::uint8_t validProductType(int id)
{
    return findProduct(id) ? std::uint8_t(id) : unknownProductType;
}

QString productCode(int id)
{
    const ProductEntry *entry = findProduct(id);
    return entry ? entry->code : QStringLiteral("impossible type");
}

QString productShortName(int id)
{
    const ProductEntry *entry = findProduct(id);
    return entry ? entry->shortName : QString();
}

QString productLongName(int id)
{
    const ProductEntry *entry = findProduct(id);
    return entry ? entry->longName : QString();
}

// With b0 = 0x42, which has no row, type becomes 254 and raw stays 0x42, so toString() gives
// "ProductInfo: unknown (254) [42 ff ff ff]" when the other bytes are 0xFF.
ProductInfo::ProductInfo(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
    : type(validProductType(b0)), extra{b1, b2, b3}, raw(b0)
{
}

QString ProductInfo::toString() const
{
    QString text =
        QStringLiteral("ProductInfo: %1 (%2)").arg(productCode(type), QString::number(type));
    // Three 0xFF bytes are also the default of extra, so they add nothing to a known type.
    const bool plainFurtherBytes = extra[0] == 0xFF && extra[1] == 0xFF && extra[2] == 0xFF;
    if (type == unknownProductType || !plainFurtherBytes)
        text += QStringLiteral(" [%1 %2 %3 %4]")
                    .arg(hexByte(raw), hexByte(extra[0]), hexByte(extra[1]), hexByte(extra[2]));
    return text;
}

bool operator==(const ProductInfo &a, const ProductInfo &b)
{
    // Two different uncatalogued type bytes both become 254, and so compare equal when their
    // further bytes match.
    return a.type == b.type && a.extra == b.extra;
}

bool operator!=(const ProductInfo &a, const ProductInfo &b)
{
    return !(a == b);
}
