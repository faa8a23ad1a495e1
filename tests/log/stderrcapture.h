#pragma once

// Catches what the process writes to its standard error stream (file descriptor 2) while an
// instance lives, in a temporary file of its own.

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define STDERR_CAPTURE_DUP _dup
#define STDERR_CAPTURE_DUP2 _dup2
#define STDERR_CAPTURE_CLOSE _close
#else
#include <unistd.h>
#define STDERR_CAPTURE_DUP dup
#define STDERR_CAPTURE_DUP2 dup2
#define STDERR_CAPTURE_CLOSE close
#endif

class StderrCapture
{
public:
    StderrCapture()
    {
        if (!file.open())
            return;
        std::fflush(stderr);
        saved = STDERR_CAPTURE_DUP(2);
        if (saved >= 0 && STDERR_CAPTURE_DUP2(file.handle(), 2) < 0) {
            STDERR_CAPTURE_CLOSE(saved);
            saved = -1;
        }
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    bool isActive() const { return saved >= 0; }

    // Everything written so far; ends the capture.
    QByteArray take()
    {
        restore();
        QFile written(file.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return QByteArray("<capture file unreadable>");
        return written.readAll();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        STDERR_CAPTURE_DUP2(saved, 2);
        STDERR_CAPTURE_CLOSE(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};
