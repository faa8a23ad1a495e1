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

void writeStandardErrorLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const char *prefix = levelPrefix(type);
    if (!prefix)
        return;
    const QByteArray local = text.toLocal8Bit();
    std::fprintf(stderr, "%s: %s (%s:%u, %s)\n", prefix, local.constData(), orNull(context.file),
                 static_cast<unsigned int>(context.line), orNull(context.function));
    std::fflush(stderr);
}
