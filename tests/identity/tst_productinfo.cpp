/*
 * Fixes the contents of the product table and the behaviour of ProductInfo, the identity value
 * that the firmware and OTP parsers return. The table rows are checked by position and again
 * through the lookup functions, which take an id. The remaining cases cover ids that have no row,
 * construction from four bytes, the text form and comparison. An id without a row becomes type
 * 254, while its original value stays available in raw.
 */
#include "common/testmain.h"

#include "identity/productinfo.h"

// QTest stores column values by their meta type, so this is needed before ProductInfo can be used
// in addColumn() and QFETCH. It has to stand outside any namespace.
Q_DECLARE_METATYPE(ProductInfo)

class TestProductInfo : public QObject
{
    Q_OBJECT

private slots:
    void catalogueRows_data();
    void catalogueRows();
    void lookupsWithoutRow_data();
    void lookupsWithoutRow();
    void construction();
    void toStringExamples_data();
    void toStringExamples();
    void equality_data();
    void equality();
};

void TestProductInfo::catalogueRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("internalName");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("longName");

    // The first number is the position in productTable, so inserting an entry in the middle of the
    // table shifts the rows after it.
    QTest::newRow("invalid") << 0 << 0x00 << "invalid"
                             << "Invalid"
                             << "N/A"
                             << "N/A";
    QTest::newRow("undefined") << 1 << 0xFF << "undefined"
                               << "Undefined"
                               << "?"
                               << "?";
    QTest::newRow("VRDA") << 2 << 0x03 << "VRDA"
                          << "Varduna"
                          << "Kest-10"
                          << "Kest-10 Linkra";
    QTest::newRow("OKMA") << 3 << 0x2B << "OKMA"
                          << "Okmar"
                          << "Q7"
                          << "Q7 Linkra";
    QTest::newRow("Q7I") << 4 << 0x0B << "Q7I"
                         << "Q7i"
                         << "Q7 Industrial"
                         << "Q7 Industrial";
    QTest::newRow("SULE") << 5 << 0x84 << "SULE"
                          << "Sulen"
                          << "M3X"
                          << "Velmora M3X";
    QTest::newRow("DOVI") << 6 << 0x1E << "DOVI"
                          << "Dovik"
                          << "DOVI"
                          << "Velmora DOVI";
    QTest::newRow("ZAPH") << 7 << 0x8C << "ZAPH"
                          << "Zaphel"
                          << "K20"
                          << "Velmora K20 Plus<br>Velmora K20";
    // 254 has a row of its own and is also the type given to ids without a row.
    QTest::newRow("unknown") << 8 << 0xFE << "unknown"
                             << "Unknown"
                             << "unknown"
                             << "unknown";
}

void TestProductInfo::catalogueRows()
{
    QFETCH(int, row);
    QFETCH(int, id);
    QFETCH(QString, code);
    QFETCH(QString, internalName);
    QFETCH(QString, shortName);
    QFETCH(QString, longName);

    // Comes before at(row) so that a changed table size shows up first. A new product needs a
    // higher count here and a new row above.
    QCOMPARE(productTable.size(), 9);
    const ProductEntry &entry = productTable.at(row);
    QCOMPARE(int(entry.id), id);
    QCOMPARE(entry.code, code);
    QCOMPARE(entry.internalName, internalName);
    QCOMPARE(entry.shortName, shortName);
    QCOMPARE(entry.longName, longName);

    QCOMPARE(int(validProductType(id)), id);
    QCOMPARE(productCode(id), code);
    QCOMPARE(productShortName(id), shortName);
    QCOMPARE(productLongName(id), longName);
}

void TestProductInfo::lookupsWithoutRow_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("7") << 7;
    QTest::newRow("0x42") << 0x42;
    QTest::newRow("253") << 253;
    // Cut down to a byte, -1 would become 255 and 256 + 3 would become 3, both of which have a
    // row. The lookups must therefore compare the whole int.
    QTest::newRow("negative") << -1;
    QTest::newRow("above a byte") << 256 + 3;
}

void TestProductInfo::lookupsWithoutRow()
{
    QFETCH(int, id);
    QCOMPARE(int(validProductType(id)), 254);
    // The code lookup doesn't fall back to the row for 254, whose code is "unknown". To get that
    // row's texts, a caller has to pass the id through validProductType() first.
    QCOMPARE(productCode(id), QStringLiteral("impossible type"));
    QVERIFY(productShortName(id).isEmpty());
    QVERIFY(productLongName(id).isEmpty());
}

void TestProductInfo::construction()
{
    const ProductInfo empty;
    QCOMPARE(int(empty.type), 0);
    QCOMPARE(empty.raw, 0);
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    QCOMPARE(empty.extra, (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));

    const ProductInfo unknown(0x42, 0x01, 0x02, 0x03);
    QCOMPARE(int(unknown.type), 254);
    QCOMPARE(unknown.raw, 0x42);
    QCOMPARE(unknown.extra, (std::array<std::uint8_t, 3>{0x01, 0x02, 0x03}));

    const ProductInfo known(0x8C, 0xFF, 0xFF, 0xFF);
    QCOMPARE(int(known.type), 140);
    QCOMPARE(known.raw, 140);
}

void TestProductInfo::toStringExamples_data()
{
    QTest::addColumn<ProductInfo>("product");
    QTest::addColumn<QString>("text");

    // The bracketed bytes appear when the type is 254 or when a further byte differs from 0xFF.
    // Neither is the case here, so the text ends after the decimal type.
    QTest::newRow("known type, plain further bytes")
        << ProductInfo(0x03, 0xFF, 0xFF, 0xFF) << "ProductInfo: VRDA (3)";
    QTest::newRow("unknown type") << ProductInfo(0x77, 0x01, 0xFF, 0xFF)
                                  << "ProductInfo: unknown (254) [77 01 ff ff]";
    QTest::newRow("unknown type, plain further bytes")
        << ProductInfo(0x42, 0xFF, 0xFF, 0xFF) << "ProductInfo: unknown (254) [42 ff ff ff]";
    QTest::newRow("empty identity") << ProductInfo() << "ProductInfo: invalid (0)";
    QTest::newRow("known type, further byte set")
        << ProductInfo(0x03, 0x00, 0xFF, 0xFF) << "ProductInfo: VRDA (3) [03 00 ff ff]";
    QTest::newRow("erased") << ProductInfo(0xFF, 0xFF, 0xFF, 0xFF)
                            << "ProductInfo: undefined (255)";
    // 0x0A prints as "0a": each byte has two lower-case digits, and the first one is raw, so 140
    // appears as 8c.
    QTest::newRow("two hex digits each")
        << ProductInfo(0x8C, 0x0A, 0x0B, 0x0C) << "ProductInfo: ZAPH (140) [8c 0a 0b 0c]";
}

void TestProductInfo::toStringExamples()
{
    QFETCH(ProductInfo, product);
    QFETCH(QString, text);
    QCOMPARE(product.toString(), text);
}

void TestProductInfo::equality_data()
{
    QTest::addColumn<ProductInfo>("a");
    QTest::addColumn<ProductInfo>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same bytes") << ProductInfo(0x03, 0xFF, 0xFF, 0xFF)
                                << ProductInfo(0x03, 0xFF, 0xFF, 0xFF) << true;
    // Comparison uses the type and the further bytes but not raw. Both ids become 254, so the two
    // are equal although their texts differ, one starting its brackets with 07 and the other with
    // 09.
    QTest::newRow("two unknown types, raw differs")
        << ProductInfo(0x07, 0x01, 0x02, 0x03) << ProductInfo(0x09, 0x01, 0x02, 0x03) << true;
    QTest::newRow("first further byte differs")
        << ProductInfo(0x03, 0xFF, 0xFF, 0xFF) << ProductInfo(0x03, 0x01, 0xFF, 0xFF) << false;
    QTest::newRow("last further byte differs")
        << ProductInfo(0x03, 0xFF, 0xFF, 0xFF) << ProductInfo(0x03, 0xFF, 0xFF, 0xFE) << false;
    QTest::newRow("type differs") << ProductInfo(0x03, 0xFF, 0xFF, 0xFF)
                                  << ProductInfo(0x2B, 0xFF, 0xFF, 0xFF) << false;
    // A default record has type 0 and further bytes of 0xFF, so it can't be told from a block that
    // holds exactly these values.
    QTest::newRow("empty identity and invalid block")
        << ProductInfo() << ProductInfo(0x00, 0xFF, 0xFF, 0xFF) << true;
}

void TestProductInfo::equality()
{
    QFETCH(ProductInfo, a);
    QFETCH(ProductInfo, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    // Checks both directions, since an operator that looks at one side only could pass the first
    // comparison.
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

UPGRADER_TEST_MAIN(TestProductInfo)
#include "tst_productinfo.moc"
