#pragma once

// Builds the bytes of identity blocks for the tests, independently of the parsers.

#include <QByteArray>
#include <QPair>
#include <QVector>

#include <cstdint>

namespace fixtures {

inline QByteArray bytes(std::initializer_list<std::uint8_t> values)
{
    QByteArray out;
    for (const std::uint8_t value : values)
        out.append(char(value));
    return out;
}

inline const QByteArray otpMarker = bytes({0x11, 0x47, 0x23, 0x01});
inline const QByteArray fwBeginMarker = bytes({0x12, 0x47, 0x23, 0x01});
inline const QByteArray fwEndMarker = bytes({0x13, 0x47, 0x23, 0x01});
inline const QByteArray otpRest = bytes({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37});

// data of size bytes of fill, with block written at offset (the data grows to hold it).
inline QByteArray placed(int size, char fill, int offset, const QByteArray &block)
{
    QByteArray data(size, fill);
    if (data.size() < offset + block.size())
        data.append(QByteArray(offset + block.size() - data.size(), fill));
    data.replace(offset, block.size(), block);
    return data;
}

// 16-byte OTP identity block.
inline QByteArray otpBlock(std::uint8_t type, std::uint8_t e1 = 0xFF, std::uint8_t e2 = 0xFF,
                           std::uint8_t e3 = 0xFF)
{
    return otpMarker + bytes({type, e1, e2, e3}) + otpRest;
}

// A 512-byte erased OTP area with one block at offset.
inline QByteArray otpArea(int offset, const QByteArray &block)
{
    return placed(512, char(0xFF), offset, block);
}

// A 32-byte text field: the text, then NULs (a text of 32 characters has none).
inline QByteArray textField(const QByteArray &text)
{
    QByteArray field = text.left(32);
    field.append(QByteArray(32 - field.size(), '\0'));
    return field;
}

using Pairs = QVector<QPair<QByteArray, QByteArray>>;

// A firmware information block from its begin marker to the end of its end marker.
inline QByteArray fwBlock(std::uint8_t type, const QByteArray &name, const QByteArray &revision,
                          const Pairs &details = {}, std::uint8_t e1 = 0xFF, std::uint8_t e2 = 0xFF,
                          std::uint8_t e3 = 0xFF)
{
    QByteArray block =
        fwBeginMarker + bytes({type, e1, e2, e3}) + textField(name) + textField(revision);
    for (const auto &pair : details)
        block += textField(pair.first) + textField(pair.second);
    return block + fwEndMarker;
}

// n pairs "key<i>" = "value<i>".
inline Pairs numberedPairs(int n)
{
    Pairs pairs;
    for (int i = 0; i < n; ++i)
        pairs.append(qMakePair(QByteArray("key") + QByteArray::number(i),
                               QByteArray("value") + QByteArray::number(i)));
    return pairs;
}

} // namespace fixtures
