#include "log/standarderrorline.h"

#include <QByteArray>

#include <cstdio>

namespace {

const char *levelPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug";
    case QtWarningMsg:
        return "Warning";
    case QtCriticalMsg:
        return "Critical";
    case QtFatalMsg:
        return "Fatal";
    case QtInfoMsg:
        return "Info";
    }
    return nullptr;
}

// printf's %s must never be handed a null pointer.
const char *orNull(const char *text)
{
    return text ? text : "(null)";
}

} // namespace

QString escapeControlCharacters(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        // The line feed ends the lines of a message of several lines and the tab lays out the
        // records the log prints; every other control character (C0, DEL, C1) could steer the
        // terminal that shows standard error.
        const bool control =
            (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7f && code <= 0x9f);
        if (!control) {
            escaped += c;
            continue;
        }
        switch (code) {
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
            break;
        }
    }
    return escaped;
}

void writeStandardErrorLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const char *prefix = levelPrefix(type);
    if (!prefix)
        return;
    const QByteArray local = escapeControlCharacters(text).toLocal8Bit();
    std::fprintf(stderr, "%s: %s (%s:%u, %s)\n", prefix, local.constData(), orNull(context.file),
                 static_cast<unsigned int>(context.line), orNull(context.function));
    std::fflush(stderr);
}
