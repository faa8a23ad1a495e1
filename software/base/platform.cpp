/*
 * Tells the rest of the program which system and build type the preprocessor selected, and gives a
 * platform its text for messages.
 */
#include "base/platform.h"

Platform compiledPlatform()
{
#if defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_MACOS)
    return Platform::MacOS;
#elif defined(Q_OS_LINUX)
    return Platform::Linux;
#else
    return Platform::Unknown;
#endif
}

QString platformText(Platform platform)
{
    switch (platform) {
    case Platform::Linux:
        return QStringLiteral("Linux");
    case Platform::MacOS:
        return QStringLiteral("macOS");
    case Platform::Windows:
        return QStringLiteral("windows");
    case Platform::Unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

QDebug operator<<(QDebug debug, Platform platform)
{
    // The saver's destructor restores the caller's stream settings, so noquote() affects the
    // platform text and nothing written after it.
    const QDebugStateSaver saver(debug);
    debug.noquote() << platformText(platform);
    return debug;
}

bool debugBuild()
{
#ifdef DEBUG
    return true;
#else
    return false;
#endif
}
