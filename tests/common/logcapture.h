#pragma once

// Collects the messages the code under test logs, formatted as "<level>: <text>" with level one
// of debug, info, warning, critical, fatal. Install one per test function.

#include <mutex>

#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        {
            const std::lock_guard<std::mutex> locker(mutex());
            current() = this;
        }
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        const std::lock_guard<std::mutex> locker(mutex());
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        const std::lock_guard<std::mutex> locker(mutex());
        return deepCopy(captured);
    }
    // The texts only, of one level ("info", "debug", ...).
    QStringList texts(const QString &level) const
    {
        QStringList out;
        const QString prefix = level + QStringLiteral(": ");
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        return out;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> locker(mutex());
        captured.clear();
    }

private:
    // Messages may come from any thread: one lock guards the current capture and its lines, so
    // that a message arriving while a capture ends is either kept or dropped, never half-done.
    static std::mutex &mutex()
    {
        static std::mutex instance;
        return instance;
    }
    // A copy that shares no data with the list the logging thread keeps appending to (a shared
    // copy would leave the list's reference count to Qt's code, which ThreadSanitizer cannot see).
    static QStringList deepCopy(const QStringList &lines)
    {
        QStringList copy;
        copy.reserve(lines.size());
        for (const QString &line : lines)
            copy << QString(line.constData(), line.size());
        return copy;
    }
    static LogCapture *&current()
    {
        static LogCapture *instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        static const char *names[] = {"debug", "warning", "critical", "fatal", "info"};
        const std::lock_guard<std::mutex> locker(mutex());
        LogCapture *self = current();
        if (!self)
            return;
        self->captured << QString::fromLatin1(names[type]) + QStringLiteral(": ") + text;
    }

    QStringList captured;
    QtMessageHandler previous = nullptr;
};
