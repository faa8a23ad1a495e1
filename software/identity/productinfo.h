#pragma once

#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

struct ProductEntry
{
    std::uint8_t id;
    QString code;
    QString internalName;
    QString shortName;
    QString longName;
};

// The compiled-in catalogue: six products and three marker rows (0 invalid, 255 undefined,
// 254 unknown).
extern const QVector<ProductEntry> productTable;

// Whether the catalogue has a product (not a marker row) with this id.
bool isCatalogueProduct(int id);

// The id itself when the catalogue has a row for it, else 254.
std::uint8_t validProductType(int id);
QString productCode(int id);      // "impossible type" without a row
QString productShortName(int id); // empty without a row
QString productLongName(int id);  // empty without a row

struct ProductInfo
{
    std::uint8_t type = 0;
    std::array<std::uint8_t, 3> extra = {0xFF, 0xFF, 0xFF};
    int raw = 0;

    ProductInfo() = default;
    // The four identity bytes as they lie in a block, b0 (the type byte) first.
    ProductInfo(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);

    QString toString() const;
};

// Type and the three further bytes; raw takes no part.
bool operator==(const ProductInfo &a, const ProductInfo &b);
bool operator!=(const ProductInfo &a, const ProductInfo &b);
