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
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort code = c.unicode();
        // A carriage return before a line feed is the end of a line written the Windows way: the
        // line feed alone ends it. A lone one is how the DFU tool redraws its progress line, and
        // stays as the tool wrote it.
        if (code == '\r') {
            if (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n'))
                escaped += c;
            continue;
        }
        // The line feed ends the lines of a message of several lines and the tab lays out the
        // records the log prints; every other control character (C0, DEL, C1) could steer the
        // terminal that shows standard error.
        const bool control =
            (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7f && code <= 0x9f);
        if (control)
            escaped += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else
            escaped += c;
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
