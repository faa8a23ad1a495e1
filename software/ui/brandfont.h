#pragma once

#include <QString>

// Registers a font file with the application font database; returns its first family name,
// or an empty text (after a warning) when the file cannot be registered.
QString loadFont(const QString &path);

// The family of the regular brand font. The first call registers the regular and the bold face;
// later calls return the family found then.
QString brandFontFamily();

// Makes the regular brand font at 11 points the application's default font. Call it before any
// widget exists, so that every widget inherits it.
void setDefaultFont();
