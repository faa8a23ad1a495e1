// Fuzzes the GUI settings parser with the text of a settings file, read as the program reads it.

#include "fuzzcheck.h"

#include "payload/textfile.h"
#include "ui/guisettings.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

// How many labels the lookup check covers (it is quadratic).
constexpr int checkedLookups = 64;

// The parsed settings written back as a settings file with every key present.
QString writeBack(const GuiSettings &settings)
{
    QJsonArray circles;
    for (const CircleSettings &circle : settings.circles) {
        QJsonObject object{{"name", circle.name},
                           {"center", QJsonObject{{"x", circle.x}, {"y", circle.y}}},
                           {"radius", circle.radius},
                           {"pen_width", circle.penWidth}};
        // An invalid colour is written by leaving the key out, and sameCircle then wants it
        // invalid after the second parse too. HexArgb keeps the alpha channel, which the default
        // form of name() drops.
        if (circle.color.isValid())
            object.insert(QStringLiteral("color"), circle.color.name(QColor::HexArgb));
        circles.append(object);
    }
    QJsonArray labels;
    for (const LabelSettings &label : settings.labels)
        labels.append(QJsonObject{{"id", label.id},
                                  {"position", QJsonObject{{"x", label.x}, {"y", label.y}}},
                                  {"size", label.size},
                                  {"font", label.font},
                                  {"text", label.text},
                                  {"create", label.create},
                                  {"white", label.white}});
    // Both arrays are written even when empty.
    const QJsonObject top{{"circles", circles}, {"labels", labels}};
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

bool sameLabel(const LabelSettings &a, const LabelSettings &b)
{
    return a.id == b.id && a.x == b.x && a.y == b.y && a.size == b.size && a.font == b.font &&
           a.text == b.text && a.create == b.create && a.white == b.white;
}

bool sameCircle(const CircleSettings &a, const CircleSettings &b)
{
    // Colours are compared by rgba(), the 8 bits per channel that the HexArgb text can carry. Two
    // invalid colours count as equal whatever else they hold.
    return a.name == b.name && a.x == b.x && a.y == b.y && a.radius == b.radius &&
           a.penWidth == b.penWidth && a.color.isValid() == b.color.isValid() &&
           (!a.color.isValid() || a.color.rgba() == b.color.rgba());
}

// The defaults of keys the entry does not have.
void checkDefaults(const QJsonObject &object, const LabelSettings &label)
{
    // toObject() gives an empty object when position is missing or is not an object, so
    // "position": 5 demands -1 for both coordinates, while "position": {"x": 7} demands it for y
    // only.
    const QJsonObject position = object.value(QStringLiteral("position")).toObject();
    if (!object.contains(QStringLiteral("position")) || !position.contains(QStringLiteral("x")))
        FUZZ_CHECK(label.x == -1);
    if (!object.contains(QStringLiteral("position")) || !position.contains(QStringLiteral("y")))
        FUZZ_CHECK(label.y == -1);
    // From here on only a missing key is tested. A key that is present with a value of the wrong
    // type is left to the round trip in check.
    if (!object.contains(QStringLiteral("size")))
        FUZZ_CHECK(label.size == -1);
    if (!object.contains(QStringLiteral("create")))
        FUZZ_CHECK(label.create);
    if (!object.contains(QStringLiteral("white")))
        FUZZ_CHECK(label.white);
    if (!object.contains(QStringLiteral("id")))
        FUZZ_CHECK(label.id.isEmpty());
    if (!object.contains(QStringLiteral("text")))
        FUZZ_CHECK(label.text.isEmpty());
}

void check(const std::uint8_t *data, std::size_t size)
{
    const QString text = utf8UpToNul(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    const GuiSettings settings = parseGuiSettings(text);
    // Required for every input, including text that is not JSON. Such text gives an empty top
    // object below, so both parsed lists must then be empty.
    FUZZ_CHECK(settings.valid);

    // Every array element gives one entry, in file order.
    const QJsonObject top = QJsonDocument::fromJson(text.toUtf8()).object();
    // toArray() turns a missing key or a value of another type into an empty array, so the size
    // checks expect no entries in that case.
    const QJsonArray circles = top.value(QStringLiteral("circles")).toArray();
    const QJsonArray labels = top.value(QStringLiteral("labels")).toArray();
    FUZZ_CHECK(settings.circles.size() == circles.size());
    FUZZ_CHECK(settings.labels.size() == labels.size());
    // The size check above aborts on a mismatch, which keeps at(i) in range for both lists. An
    // element that is not an object becomes an empty one here, so its entry must hold all the
    // defaults.
    for (int i = 0; i < labels.size(); ++i)
        checkDefaults(labels.at(i).toObject(), settings.labels.at(i));

    // Lookups find the first entry with the id.
    for (int i = 0; i < settings.labels.size() && i < checkedLookups; ++i) {
        const LabelSettings &label = settings.labels.at(i);
        const LabelSettings *found = findLabel(settings, label.id);
        // Comparing the addresses shows that the match is not a later entry. With ids a, b, a the
        // third lookup has to return the first label, which lies before the current one in the
        // same list.
        FUZZ_CHECK(found && found->id == label.id && found <= &label);
        // The expected text is that of found and not of label, because an earlier label with the
        // same id takes precedence.
        FUZZ_CHECK(labelText(settings, label.id) == found->text);
    }

    // Nothing is lost or changed when the parsed values are written back and read again.
    const GuiSettings again = parseGuiSettings(writeBack(settings));
    // Sizes come first, since the loops below index both results with the same i.
    FUZZ_CHECK(again.circles.size() == settings.circles.size());
    FUZZ_CHECK(again.labels.size() == settings.labels.size());
    // Circles and labels are compared by position, so a changed order fails as well as a changed
    // value.
    for (int i = 0; i < settings.circles.size(); ++i)
        FUZZ_CHECK(sameCircle(again.circles.at(i), settings.circles.at(i)));
    for (int i = 0; i < settings.labels.size(); ++i)
        FUZZ_CHECK(sameLabel(again.labels.at(i), settings.labels.at(i)));

    FUZZ_CHECK(settings.toString().startsWith(QStringLiteral("GUI settings:\n")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return runChecked([&] { check(data, size); });
}
