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
        current() = this;
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        const std::lock_guard<std::mutex> locker(mutex);
        return captured;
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
        const std::lock_guard<std::mutex> locker(mutex);
        captured.clear();
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        static const char *names[] = {"debug", "warning", "critical", "fatal", "info"};
        LogCapture *self = current();
        if (!self)
            return;
        const std::lock_guard<std::mutex> locker(self->mutex);
        self->captured << QString::fromLatin1(names[type]) + QStringLiteral(": ") + text;
    }

    mutable std::mutex mutex;
    QStringList captured;
    QtMessageHandler previous = nullptr;
};
