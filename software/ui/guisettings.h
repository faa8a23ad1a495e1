#pragma once

#include <QColor>
#include <QDebug>
#include <QString>
#include <QVector>

#include <cstdint>

// One entry of the settings file's "labels": a text the window shows or looks up by id.
struct LabelSettings
{
    QString id;
    qint32 x = -1;
    qint32 y = -1;
    qint32 size = -1; // font size in design units; 0 or less leaves the font size alone
    QString font;     // font family; empty leaves the family alone
    QString text;     // may be rich text and may hold %1, %2
    bool create = true;
    bool white = true;

    QString toString() const;
};

// One entry of the settings file's "circles": a ring drawn over the background picture.
struct CircleSettings
{
    QString name;
    qint32 x = 0;
    qint32 y = 0;
    qint32 radius = 0;
    qint32 penWidth = 0;
    QColor color;

    QString toString() const;
};

// The parsed settings file, entries in file order.
struct GuiSettings
{
    bool valid = false;
    QVector<CircleSettings> circles;
    QVector<LabelSettings> labels;

    QString toString() const;
};

// The settings joined with what the window shows about the carried firmware.
struct GuiContext
{
    GuiSettings settings;
    std::uint8_t desiredType = 0;
    QString desiredRevision;
};

// Parses the settings text. Text that is not JSON gives valid settings without entries.
GuiSettings parseGuiSettings(const QString &text);

// Reads and parses a settings file. An unreadable file raises readTextFile's error text.
GuiSettings loadGuiSettings(const QString &path);

// The first label with exactly this id, or nullptr (after a warning).
const LabelSettings *findLabel(const GuiSettings &settings, const QString &id);

// The text of findLabel's result; empty when there is none.
QString labelText(const GuiSettings &settings, const QString &id);

QDebug operator<<(QDebug debug, const LabelSettings &label);
QDebug operator<<(QDebug debug, const CircleSettings &circle);
// Written unquoted, leaving the stream's state as it was.
QDebug operator<<(QDebug debug, const GuiSettings &settings);
