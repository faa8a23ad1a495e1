/*
 * Registers the two brand faces once and hands the regular face's family to the application font;
 * a failed load travels through as an empty family name, which leaves the default font unchanged.
 */
#include "ui/brandfont.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

QString loadFont(const QString &path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        qWarning() << "Unable to load font from " << path;
    // The id -1 of a failed registration gives an empty list here.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

QString brandFontFamily()
{
    static bool loaded = false;
    static QString family;
    if (!loaded) {
        // Set before loading, so a failed load is not tried again.
        loaded = true;
        family = loadFont(QStringLiteral(":resources/VelmoraSans-Regular.ttf"));
        // Only registers the bold face, so that bold text uses it.
        loadFont(QStringLiteral(":resources/VelmoraSans-Bold.ttf"));
    }
    return family;
}

void setDefaultFont()
{
    const QString family = brandFontFamily();
    if (family.isEmpty()) {
        qWarning() << "Unable to load/set the Velmora font as default";
        return;
    }
    QApplication::setFont(QFont(family, 11, -1, false));
    qInfo() << "Load/set default font:" << family;
}
