/*
 * Turns JSON text into label and circle settings, looks labels up by id and formats settings for
 * debug output. Text goes from readTextFile through parseGuiSettings, which passes each array
 * element to readLabel or readCircle. A file that cannot be opened throws, while malformed JSON
 * ends in empty lists.
 */
#include "ui/guisettings.h"

#include "payload/textfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// An absent key keeps the default that LabelSettings gives the member; a present key of the wrong
// JSON type overwrites it with 0, false or empty text.
LabelSettings readLabel(const QJsonObject &object)
{
    LabelSettings label;
    if (object.contains(QStringLiteral("id")))
        label.id = object.value(QStringLiteral("id")).toString();
    if (object.contains(QStringLiteral("position"))) {
        const QJsonObject position = object.value(QStringLiteral("position")).toObject();
        if (position.contains(QStringLiteral("x")))
            label.x = position.value(QStringLiteral("x")).toInt();
        if (position.contains(QStringLiteral("y")))
            label.y = position.value(QStringLiteral("y")).toInt();
    }
    if (object.contains(QStringLiteral("size")))
        label.size = object.value(QStringLiteral("size")).toInt();
    if (object.contains(QStringLiteral("font")))
        label.font = object.value(QStringLiteral("font")).toString();
    if (object.contains(QStringLiteral("create")))
        label.create = object.value(QStringLiteral("create")).toBool();
    if (object.contains(QStringLiteral("white")))
        label.white = object.value(QStringLiteral("white")).toBool();
    if (object.contains(QStringLiteral("text")))
        label.text = object.value(QStringLiteral("text")).toString();
    return label;
}

// Circle keys are read without a presence test: a missing key gives 0 or empty text.
CircleSettings readCircle(const QJsonObject &object)
{
    CircleSettings circle;
    circle.name = object.value(QStringLiteral("name")).toString();
    const QJsonObject center = object.value(QStringLiteral("center")).toObject();
    circle.x = center.value(QStringLiteral("x")).toInt();
    circle.y = center.value(QStringLiteral("y")).toInt();
    circle.radius = object.value(QStringLiteral("radius")).toInt();
    circle.penWidth = object.value(QStringLiteral("pen_width")).toInt();
    // A name that QColor cannot parse gives an invalid colour; the circle is kept all the same.
    circle.color = QColor(object.value(QStringLiteral("color")).toString());
    return circle;
}

} // namespace

GuiSettings parseGuiSettings(const QString &text)
{
    GuiSettings settings;
    // Text that is not JSON, or whose top level is not an object, becomes an empty object, so both
    // loops below run zero times.
    const QJsonObject top = QJsonDocument::fromJson(text.toUtf8()).object();
    for (const QJsonValue &element : top.value(QStringLiteral("circles")).toArray())
        settings.circles.append(readCircle(element.toObject()));
    // The list keeps the file's order, which decides the label that findLabel picks when an id
    // occurs twice. An element that is not an object still adds an entry, with default values.
    for (const QJsonValue &element : top.value(QStringLiteral("labels")).toArray())
        settings.labels.append(readLabel(element.toObject()));
    settings.valid = true;
    return settings;
}

GuiSettings loadGuiSettings(const QString &path)
{
    return parseGuiSettings(readTextFile(path));
}

// The result points into settings.labels: it must not be used after the settings are destroyed or
// that list is changed, so don't pass a temporary.
const LabelSettings *findLabel(const GuiSettings &settings, const QString &id)
{
    for (const LabelSettings &label : settings.labels) {
        if (label.id == id)
            return &label;
    }
    qWarning() << "No matching label with id" << id << "found";
    return nullptr;
}

QString labelText(const GuiSettings &settings, const QString &id)
{
    const LabelSettings *label = findLabel(settings, id);
    // An unknown id gives the same empty text as a label without text; only the warning from
    // findLabel tells them apart.
    return label ? label->text : QString();
}

QString LabelSettings::toString() const
{
    // Only flags that are false are printed: both false give {not-white no-create}, both true give
    // {}.
    const QString notWhite = white ? QString() : QStringLiteral("not-white");
    const QString gap = (!white && !create) ? QStringLiteral(" ") : QString();
    const QString noCreate = create ? QString() : QStringLiteral("no-create");
    // One pass over all placeholders, so that a %1 inside the text stays as it is.
    return QStringLiteral("Label '%1': (%2,%3) {%4%5%6} font='%7':%8: '%9'")
        .arg(id, QString::number(x), QString::number(y), notWhite, gap, noCreate, font,
             QString::number(size), text);
}

QString CircleSettings::toString() const
{
    // The colour is written alpha first: opaque red reads #ffff0000.
    return QStringLiteral("Circle '%1': (%2,%3), r=%4, w=%5, color=%6")
        .arg(name, QString::number(x), QString::number(y), QString::number(radius),
             QString::number(penWidth), color.name(QColor::HexArgb));
}

QString GuiSettings::toString() const
{
    QString text = QStringLiteral("GUI settings:\n");
    if (!valid)
        return text + QStringLiteral("\tInvalid\n");
    for (const CircleSettings &circle : circles)
        text += QLatin1Char('\t') + circle.toString() + QLatin1Char('\n');
    for (const LabelSettings &label : labels)
        text += QLatin1Char('\t') + label.toString() + QLatin1Char('\n');
    return text;
}

QDebug operator<<(QDebug debug, const LabelSettings &label)
{
    // The stream's quoting stays as the caller set it, so by default the text appears in double
    // quotes.
    return debug << label.toString();
}

QDebug operator<<(QDebug debug, const CircleSettings &circle)
{
    return debug << circle.toString();
}

QDebug operator<<(QDebug debug, const GuiSettings &settings)
{
    // Puts the caller's quoting back on return. Without noquote, the tabs and line feeds of this
    // multi-line text would be printed as escapes.
    const QDebugStateSaver saver(debug);
    debug.noquote() << settings.toString();
    return debug;
}
