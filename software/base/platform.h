#pragma once

// Facts about the build itself, below every other folder: any layer may ask which system it was
// built for, and both branches of such a test are compiled on every system.

#include <QDebug>

enum class Platform
{
    Linux = 0,
    MacOS = 1,
    Windows = 2,
    Unknown = 3
};

// The operating system this program was built for.
Platform compiledPlatform();

// "Linux", "macOS", "windows", "unknown"; empty for any other value.
QString platformText(Platform platform);

// Writes the report text unquoted, leaving the stream's quoting as it was.
QDebug operator<<(QDebug debug, Platform platform);

// Whether the build defines DEBUG.
bool debugBuild();
